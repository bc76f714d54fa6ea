/* The AVX-512 kernels: the split kernel's method (gost12_avx_split.S) with more of each
 * LPS's table xors in the vector unit, for x86-64 (System V ABI, ELF). Called only where
 * the processor and the system support AVX-512F and AVX-512VL; entry points and core
 * interface as in gost12_avx_entry.inc, and like the split kernel every vector table read
 * is a 16-byte load, so the LPS table must be followed by 8 readable bytes.
 *
 * Where the vector unit has load ports and issue slots to spare next to the integer one,
 * the split kernel's three words in general registers are too many: the integer unit still
 * extracts all 64 bytes, and its table xors compete with that. The 32 vector registers of
 * AVX-512 hold three whole sets of eight words (xmm0-7, xmm16-23, xmm24-31), so output words
 * NSCALAR to 7 can accumulate in vector registers while words 0 to NSCALAR-1 stay in
 * general registers (K in r8-r10, S ^ K in r11-r13), with NSCALAR set per core below. The
 * rest is as in the split kernel: the sets take turns over three rounds, the key step comes
 * first, the state step starts its accumulators from the new key, and input words are
 * fetched two ahead of their use from rax, rbx and rdx.
 */
#if defined(__x86_64__) && defined(__ELF__)

#include "gost12_avx_entry.inc"

        .text

/* Table entry: table \j at index \idx into output word \i, accumulated in general register
 * \s (i < NSCALAR) or vector register \v. \first: the first input word, which starts the
 * accumulator: afresh, or (\from = 1) from \f; a general accumulator was started from the
 * key before the step. */
.macro AVX512_ENTRY i, j, idx, s, v, f, first, from
.if \i < NSCALAR
  .if \first && !\from
        mov     2048*\j(%rbp,\idx,8), \s
  .else
        xor     2048*\j(%rbp,\idx,8), \s
  .endif
.else
  .if \first
    .if \from
        vpxorq  2048*\j(%rbp,\idx,8), \f, \v
    .else
        vmovq   2048*\j(%rbp,\idx,8), \v
    .endif
  .else
        vpxorq  2048*\j(%rbp,\idx,8), \v, \v
  .endif
.endif
.endm

/* Input word \j in \w (low byte \lo, second byte \hi): byte i through table j into output
 * word i. */
.macro AVX512_WORD j, w, lo, hi, first, from, s0, s1, s2, v0, v1, v2, v3, v4, v5, v6, v7, \
        f0, f1, f2, f3, f4, f5, f6, f7
        movzbl  \lo, %esi
        movzbl  \hi, %edi
        shr     $16, \w
        AVX512_ENTRY 0, \j, %rsi, \s0, \v0, \f0, \first, \from
        AVX512_ENTRY 1, \j, %rdi, \s1, \v1, \f1, \first, \from
        movzbl  \lo, %esi
        movzbl  \hi, %edi
        shr     $16, \w
        AVX512_ENTRY 2, \j, %rsi, \s2, \v2, \f2, \first, \from
        AVX512_ENTRY 3, \j, %rdi, -, \v3, \f3, \first, \from
        movzbl  \lo, %esi
        movzbl  \hi, %edi
        shr     $16, \w
        AVX512_ENTRY 4, \j, %rsi, -, \v4, \f4, \first, \from
        AVX512_ENTRY 5, \j, %rdi, -, \v5, \f5, \first, \from
        movzbl  \lo, %esi
        movzbl  \hi, %edi
        AVX512_ENTRY 6, \j, %rsi, -, \v6, \f6, \first, \from
        AVX512_ENTRY 7, \j, %rdi, -, \v7, \f7, \first, \from
.endm

/* Input word \j into \w: from general register \s (j < NSCALAR) or vector register \x, and
 * with \key xored with word j of the round constant at \key(%rcx). */
.macro AVX512_FETCH j, s, x, w, key
.if \j < NSCALAR
        mov     \s, \w
.else
        vmovq   \x, \w
.endif
.ifnb \key
        xor     \key+8*\j(%rcx), \w
.endif
.endm

/* One LPS: input words j < NSCALAR in \s0-\s2, which receive those output words, the others
 * in \x0-\x7; output words from NSCALAR on into \v0-\v7, which must not be among the inputs.
 * With \key the input is xored with that round constant first; with \k0 (the state step)
 * the output is xored with the new key, \k0-\k2 and \f0-\f7. */
.macro AVX512_LPS s0, s1, s2, x0, x1, x2, x3, x4, x5, x6, x7, v0, v1, v2, v3, v4, v5, v6, v7, \
        key=, k0=, k1=, k2=, f0=-, f1=-, f2=-, f3=-, f4=-, f5=-, f6=-, f7=-
        AVX512_FETCH 0, \s0, \x0, %rax, \key
        AVX512_FETCH 1, \s1, \x1, %rbx, \key
        AVX512_FETCH 2, \s2, \x2, %rdx, \key
.ifnb \k0
  .if NSCALAR > 0
        mov     \k0, \s0
  .endif
  .if NSCALAR > 1
        mov     \k1, \s1
  .endif
  .if NSCALAR > 2
        mov     \k2, \s2
  .endif
        AVX512_WORD 0, %rax, %al, %ah, 1, 1, \s0, \s1, \s2, \v0, \v1, \v2, \v3, \v4, \v5, \v6, \v7, \
                \f0, \f1, \f2, \f3, \f4, \f5, \f6, \f7
.else
        AVX512_WORD 0, %rax, %al, %ah, 1, 0, \s0, \s1, \s2, \v0, \v1, \v2, \v3, \v4, \v5, \v6, \v7, \
                -, -, -, -, -, -, -, -
.endif
        AVX512_FETCH 3, -, \x3, %rax, \key
        AVX512_WORD 1, %rbx, %bl, %bh, 0, 0, \s0, \s1, \s2, \v0, \v1, \v2, \v3, \v4, \v5, \v6, \v7, \
                -, -, -, -, -, -, -, -
        AVX512_FETCH 4, -, \x4, %rbx, \key
        AVX512_WORD 2, %rdx, %dl, %dh, 0, 0, \s0, \s1, \s2, \v0, \v1, \v2, \v3, \v4, \v5, \v6, \v7, \
                -, -, -, -, -, -, -, -
        AVX512_FETCH 5, -, \x5, %rdx, \key
        AVX512_WORD 3, %rax, %al, %ah, 0, 0, \s0, \s1, \s2, \v0, \v1, \v2, \v3, \v4, \v5, \v6, \v7, \
                -, -, -, -, -, -, -, -
        AVX512_FETCH 6, -, \x6, %rax, \key
        AVX512_WORD 4, %rbx, %bl, %bh, 0, 0, \s0, \s1, \s2, \v0, \v1, \v2, \v3, \v4, \v5, \v6, \v7, \
                -, -, -, -, -, -, -, -
        AVX512_FETCH 7, -, \x7, %rbx, \key
        AVX512_WORD 5, %rdx, %dl, %dh, 0, 0, \s0, \s1, \s2, \v0, \v1, \v2, \v3, \v4, \v5, \v6, \v7, \
                -, -, -, -, -, -, -, -
        AVX512_WORD 6, %rax, %al, %ah, 0, 0, \s0, \s1, \s2, \v0, \v1, \v2, \v3, \v4, \v5, \v6, \v7, \
                -, -, -, -, -, -, -, -
        AVX512_WORD 7, %rbx, %bl, %bh, 0, 0, \s0, \s1, \s2, \v0, \v1, \v2, \v3, \v4, \v5, \v6, \v7, \
                -, -, -, -, -, -, -, -
.endm

/* The three vector sets. */
#define SET_A %xmm16, %xmm17, %xmm18, %xmm19, %xmm20, %xmm21, %xmm22, %xmm23
#define SET_B %xmm24, %xmm25, %xmm26, %xmm27, %xmm28, %xmm29, %xmm30, %xmm31
#define SET_C %xmm0, %xmm1, %xmm2, %xmm3, %xmm4, %xmm5, %xmm6, %xmm7
#define KEY_GPRS %r8, %r9, %r10
#define STATE_GPRS %r11, %r12, %r13

/* Round \r of three: K' = LPS(K ^ C) from set \k into set \n, then S ^ K' = LPS(S ^ K) ^ K'
 * from set \x into set \k (free once the key step has read it). */
.macro AVX512_ROUND r, k0, k1, k2, k3, k4, k5, k6, k7, n0, n1, n2, n3, n4, n5, n6, n7, \
        x0, x1, x2, x3, x4, x5, x6, x7
        AVX512_LPS KEY_GPRS, \k0, \k1, \k2, \k3, \k4, \k5, \k6, \k7, \
                \n0, \n1, \n2, \n3, \n4, \n5, \n6, \n7, key=64*\r
        AVX512_LPS STATE_GPRS, \x0, \x1, \x2, \x3, \x4, \x5, \x6, \x7, \
                \k0, \k1, \k2, \k3, \k4, \k5, \k6, \k7, k0=%r8, k1=%r9, k2=%r10, \
                f0=\n0, f1=\n1, f2=\n2, f3=\n3, f4=\n4, f5=\n5, f6=\n6, f7=\n7
.endm

/* Word j of the core's input or output between vector register \x and general register
 * \g, where j < NSCALAR. */
.macro AVX512_TO_GPR j, x, g
.if \j < NSCALAR
        vmovq   \x, \g
.endif
.endm

.macro AVX512_FROM_GPR j, g, x
.if \j < NSCALAR
        vmovq   \g, \x
.endif
.endm

/* The compression core \name with \ns output words in general registers (interface in
 * gost12_avx_entry.inc). Between rounds K is in r8-r10 and set C, S ^ K in r11-r13 and
 * set B. */
.macro AVX512_CORE name, ns
        .set    NSCALAR, \ns
        .p2align 6
        .type   \name, @function
\name:
        .cfi_startproc
        lea     768(%rcx), %r14
        AVX512_TO_GPR 0, %xmm8, %r8
        AVX512_TO_GPR 1, %xmm9, %r9
        AVX512_TO_GPR 2, %xmm10, %r10
        AVX512_TO_GPR 0, %xmm0, %r11
        AVX512_TO_GPR 1, %xmm1, %r12
        AVX512_TO_GPR 2, %xmm2, %r13
        /* h ^ n into set A, m into set B. */
        vmovdqa64 %xmm0, %xmm24
        vmovdqa64 %xmm1, %xmm25
        vmovdqa64 %xmm2, %xmm26
        vmovdqa64 %xmm3, %xmm27
        vmovdqa64 %xmm4, %xmm28
        vmovdqa64 %xmm5, %xmm29
        vmovdqa64 %xmm6, %xmm30
        vmovdqa64 %xmm7, %xmm31
        vmovdqa64 %xmm8, %xmm16
        vmovdqa64 %xmm9, %xmm17
        vmovdqa64 %xmm10, %xmm18
        vmovdqa64 %xmm11, %xmm19
        vmovdqa64 %xmm12, %xmm20
        vmovdqa64 %xmm13, %xmm21
        vmovdqa64 %xmm14, %xmm22
        vmovdqa64 %xmm15, %xmm23
        /* K1 = LPS(h ^ n) into r8-r10 and set C; S1 ^ K1 = m ^ K1 into r11-r13 and set B. */
        AVX512_LPS KEY_GPRS, SET_A, SET_C
        xor     %r8, %r11
        xor     %r9, %r12
        xor     %r10, %r13
        vpxorq  %xmm0, %xmm24, %xmm24
        vpxorq  %xmm1, %xmm25, %xmm25
        vpxorq  %xmm2, %xmm26, %xmm26
        vpxorq  %xmm3, %xmm27, %xmm27
        vpxorq  %xmm4, %xmm28, %xmm28
        vpxorq  %xmm5, %xmm29, %xmm29
        vpxorq  %xmm6, %xmm30, %xmm30
        vpxorq  %xmm7, %xmm31, %xmm31
        .p2align 6
1:
        AVX512_ROUND 0, SET_C, SET_A, SET_B
        AVX512_ROUND 1, SET_A, SET_B, SET_C
        AVX512_ROUND 2, SET_B, SET_C, SET_A
        add     $192, %rcx
        cmp     %r14, %rcx
        jne     1b
        /* S13 ^ K13 into xmm0-7. */
        vmovdqa64 %xmm24, %xmm0
        vmovdqa64 %xmm25, %xmm1
        vmovdqa64 %xmm26, %xmm2
        vmovdqa64 %xmm27, %xmm3
        vmovdqa64 %xmm28, %xmm4
        vmovdqa64 %xmm29, %xmm5
        vmovdqa64 %xmm30, %xmm6
        vmovdqa64 %xmm31, %xmm7
        AVX512_FROM_GPR 0, %r11, %xmm0
        AVX512_FROM_GPR 1, %r12, %xmm1
        AVX512_FROM_GPR 2, %r13, %xmm2
        ret
        .cfi_endproc
        .size   \name, .-\name
.endm

        AVX512_CORE gost12_avx512_core0, 0
        GOST12_AVX_ENTRY_POINTS gost12_avx512_blocks0, gost12_avx512_compress0, gost12_avx512_core0
        AVX512_CORE gost12_avx512_core1, 1
        GOST12_AVX_ENTRY_POINTS gost12_avx512_blocks1, gost12_avx512_compress1, gost12_avx512_core1
        AVX512_CORE gost12_avx512_core2, 2
        GOST12_AVX_ENTRY_POINTS gost12_avx512_blocks2, gost12_avx512_compress2, gost12_avx512_core2

#endif

        .section .note.GNU-stack, "", @progbits
