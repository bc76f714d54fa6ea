/* The AVX kernel: the fused table method of the portable kernel, scheduled by hand for
 * x86-64 (System V ABI, ELF). Called only where the processor and the system support AVX.
 *
 * Entry points gost12_avx_blocks and gost12_avx_compress, as in gost12_avx_entry.inc, with
 * the 8 x 256 table of the LPS step and the twelve iteration constants of gost12_constants.h.
 *
 * The work is 64 table loads per LPS and 25 LPS per block, and the processor it was tuned on
 * (an Intel Xeon) runs out of issue slots before it runs out of load ports, so the code is
 * about instruction count (on AMD Zen 3 the integer work is the bound instead, and
 * gost12_avx_split.S is faster there):
 *
 * - The eight indexes of an input word come from al/ah, then three 16-bit shifts: the word
 *   is held in rax, rbx or rdx, whose second byte is addressable; the index registers esi
 *   and edi need no REX prefix, which movzbl from ah forbids. The accumulators are r8-r15.
 * - Between LPS steps the state lives in vector registers, one 64-bit word in the low half
 *   of each: S in xmm0-7, K in xmm8-15. A word moves to or from a general register in one
 *   vmovq. Kept in memory instead, a word costs a store and two loads per step, and loads
 *   beyond the table's slow the step down even with load ports to spare.
 * - Each round computes the key step first and the state step second, so the key chain,
 *   which the next round waits for, starts as early as possible. The state registers hold
 *   S ^ K, the state step's input, rather than S: the state step starts its accumulators
 *   from the new key the key step leaves in them, and so produces the next S ^ K without
 *   a separate xor.
 * - A word is fetched two words ahead of its use, so that its table loads are not held up
 *   by the move into a general register.
 */
#if defined(__x86_64__) && defined(__ELF__)

#include "gost12_avx_entry.inc"

        .text

/* Input word j (0-7) of the LPS, in register \w with low byte \lo and second byte \hi:
 * byte i goes through table j into accumulator i, by \op: mov starts the accumulators
 * afresh, xor adds to what they hold. */
.macro LPS_WORD j, w, lo, hi, op
        movzbl  \lo, %esi
        movzbl  \hi, %edi
        shr     $16, \w
        \op     2048*\j(%rbp,%rsi,8), %r8
        \op     2048*\j(%rbp,%rdi,8), %r9
        movzbl  \lo, %esi
        movzbl  \hi, %edi
        shr     $16, \w
        \op     2048*\j(%rbp,%rsi,8), %r10
        \op     2048*\j(%rbp,%rdi,8), %r11
        movzbl  \lo, %esi
        movzbl  \hi, %edi
        shr     $16, \w
        \op     2048*\j(%rbp,%rsi,8), %r12
        \op     2048*\j(%rbp,%rdi,8), %r13
        movzbl  \lo, %esi
        movzbl  \hi, %edi
        \op     2048*\j(%rbp,%rsi,8), %r14
        \op     2048*\j(%rbp,%rdi,8), %r15
.endm

/* Fetching input word j from vector register \x into general register \w: as it is, or
 * xored with word j of the round constant at rcx. */
.macro FETCH_PLAIN j, x, w
        vmovq   \x, \w
.endm

.macro FETCH_KEY j, x, w
        vmovq   \x, \w
        xor     8*\j(%rcx), \w
.endm

/* x0..x7 = LPS(x0..x7 as fetched by \fetch), or with \start = xor, that xored with r8-r15.
 * The result is also left in r8-r15. */
.macro LPS fetch, start, x0, x1, x2, x3, x4, x5, x6, x7
        \fetch  0, \x0, %rax
        \fetch  1, \x1, %rbx
        \fetch  2, \x2, %rdx
        LPS_WORD 0, %rax, %al, %ah, \start
        \fetch  3, \x3, %rax
        LPS_WORD 1, %rbx, %bl, %bh, xor
        \fetch  4, \x4, %rbx
        LPS_WORD 2, %rdx, %dl, %dh, xor
        \fetch  5, \x5, %rdx
        LPS_WORD 3, %rax, %al, %ah, xor
        \fetch  6, \x6, %rax
        LPS_WORD 4, %rbx, %bl, %bh, xor
        \fetch  7, \x7, %rbx
        LPS_WORD 5, %rdx, %dl, %dh, xor
        LPS_WORD 6, %rax, %al, %ah, xor
        LPS_WORD 7, %rbx, %bl, %bh, xor
        vmovq   %r8, \x0
        vmovq   %r9, \x1
        vmovq   %r10, \x2
        vmovq   %r11, \x3
        vmovq   %r12, \x4
        vmovq   %r13, \x5
        vmovq   %r14, \x6
        vmovq   %r15, \x7
.endm

/* The compression core, called with K = h ^ n in xmm8-15, m in xmm0-7, the LPS table at
 * rbp and the round constants at rcx. Returns with S13 ^ K13 in xmm0-7, so that the new h
 * is h ^ m ^ xmm0-7. Uses every general and vector register but rbp and rsp. */
        .p2align 6
        .type   gost12_avx_core, @function
gost12_avx_core:
        .cfi_startproc
        lea     768(%rcx), %rax
        push    %rax
        .cfi_adjust_cfa_offset 8
        LPS     FETCH_PLAIN, mov, %xmm8, %xmm9, %xmm10, %xmm11, %xmm12, %xmm13, %xmm14, %xmm15
        vpxor   %xmm8, %xmm0, %xmm0
        vpxor   %xmm9, %xmm1, %xmm1
        vpxor   %xmm10, %xmm2, %xmm2
        vpxor   %xmm11, %xmm3, %xmm3
        vpxor   %xmm12, %xmm4, %xmm4
        vpxor   %xmm13, %xmm5, %xmm5
        vpxor   %xmm14, %xmm6, %xmm6
        vpxor   %xmm15, %xmm7, %xmm7
        /* The loop runs from the decoded-instruction cache, fastest from a line start; unrolled
         * it no longer fits there. */
        .p2align 6
1:
        LPS     FETCH_KEY, mov, %xmm8, %xmm9, %xmm10, %xmm11, %xmm12, %xmm13, %xmm14, %xmm15
        LPS     FETCH_PLAIN, xor, %xmm0, %xmm1, %xmm2, %xmm3, %xmm4, %xmm5, %xmm6, %xmm7
        add     $64, %rcx
        cmp     (%rsp), %rcx
        jne     1b
        pop     %rax
        .cfi_adjust_cfa_offset -8
        ret
        .cfi_endproc
        .size   gost12_avx_core, .-gost12_avx_core

        GOST12_AVX_ENTRY_POINTS gost12_avx_blocks, gost12_avx_compress, gost12_avx_core

#endif

        .section .note.GNU-stack, "", @progbits
