/* The split AVX kernel: the fused table method with the xors of each LPS shared between the
 * integer and the vector unit, for x86-64 (System V ABI, ELF). Called only where the
 * processor and the system support AVX; entry points and core interface as in
 * gost12_avx_entry.inc, with one difference: every table entry is read with a 16-byte load,
 * so the LPS table must be followed by 8 readable bytes.
 *
 * Where the integer unit issues four operations a cycle and a move from a vector register to
 * a general one stops it for a cycle (AMD Zen 3, measured with bench/gost/gost_uarch), the
 * AVX kernel is bound by its integer work: per LPS 64 byte extractions, 24 shifts, 64 table
 * xors and 8 such moves, about 49 cycles. Here 40 of the 64 table xors run in the vector
 * unit, which has issue slots and two load ports of its own to spare:
 *
 * - Output words 0-2 of an LPS accumulate in general registers (xor from memory, as in the
 *   AVX kernel), words 3-7 in the low halves of vector registers, by vpxor from memory.
 *   Such a load takes 16 bytes, the entry and the next one; the high half is never used.
 * - The state between LPS steps lives where it was accumulated: words 0-2 of K in r8-r10
 *   and of S ^ K in r11-r13, words 3-7 in vector registers, so a step moves only five
 *   words from the vector unit. Three sets of five registers take turns (xmm0-4, xmm5-9,
 *   xmm10-14): the key step writes a set its input does not occupy, and the state step
 *   writes the set the key step has just read. The loop covers three rounds, after which
 *   the sets are back in place.
 * - As in the AVX kernel, the key step comes first and the state step starts its
 *   accumulators from the new key, so that it produces the next S ^ K; words are fetched
 *   two ahead of their use from rax, rbx and rdx, whose second byte is addressable.
 *
 * About 38 cycles per LPS there; the load ports (about 2.7 loads a cycle for 68 loads) come
 * next. Measured there and dropped, being slower or no faster: taking the bytes of a stored
 * word with byte loads (more loads, and store forwarding on the way), two input words in
 * flight at once, 8-byte loads with a separate xor, the round constant's xor in the vector
 * unit, the new key xored in at the end of the state step, fetching three words ahead,
 * other choices of the three words kept in general registers, and gathers (5 cycles for
 * 4 entries).
 */
#if defined(__x86_64__) && defined(__ELF__)

#include "gost12_avx_entry.inc"

        .text

/* One table entry, table \j at index \idx, into scalar accumulator \acc by \op (mov starts
 * it, xor adds to it). */
.macro SPLIT_SCALAR op, j, idx, acc
        \op     2048*\j(%rbp,\idx,8), \acc
.endm

/* One table entry into vector accumulator \acc: \mode add adds it, fresh starts the
 * accumulator with it, from starts it with it xored with \from. */
.macro SPLIT_VECTOR mode, j, idx, acc, from
.ifc \mode, add
        vpxor   2048*\j(%rbp,\idx,8), \acc, \acc
.endif
.ifc \mode, fresh
        vmovq   2048*\j(%rbp,\idx,8), \acc
.endif
.ifc \mode, from
        vpxor   2048*\j(%rbp,\idx,8), \from, \acc
.endif
.endm

/* Input word j of the LPS, in \w with low byte \lo and second byte \hi: byte i goes through
 * table j into output word i, words 0-2 in \s0-\s2 by \sop, words 3-7 in \v3-\v7 by \vmode
 * (starting from \f3-\f7 if that is from). */
.macro SPLIT_WORD j, w, lo, hi, sop, vmode, s0, s1, s2, v3, v4, v5, v6, v7, f3, f4, f5, f6, f7
        movzbl  \lo, %esi
        movzbl  \hi, %edi
        shr     $16, \w
        SPLIT_SCALAR \sop, \j, %rsi, \s0
        SPLIT_SCALAR \sop, \j, %rdi, \s1
        movzbl  \lo, %esi
        movzbl  \hi, %edi
        shr     $16, \w
        SPLIT_SCALAR \sop, \j, %rsi, \s2
        SPLIT_VECTOR \vmode, \j, %rdi, \v3, \f3
        movzbl  \lo, %esi
        movzbl  \hi, %edi
        shr     $16, \w
        SPLIT_VECTOR \vmode, \j, %rsi, \v4, \f4
        SPLIT_VECTOR \vmode, \j, %rdi, \v5, \f5
        movzbl  \lo, %esi
        movzbl  \hi, %edi
        SPLIT_VECTOR \vmode, \j, %rsi, \v6, \f6
        SPLIT_VECTOR \vmode, \j, %rdi, \v7, \f7
.endm

/* Fetching input word j into \w from general register \x (SPLIT_FETCH_GPR) or vector
 * register \x (SPLIT_FETCH_VECTOR): as it is (\key empty), or xored with word j of the
 * round constant at \key(%rcx). */
.macro SPLIT_FETCH_GPR j, x, w, key
        mov     \x, \w
.ifnb \key
        xor     \key+8*\j(%rcx), \w
.endif
.endm

.macro SPLIT_FETCH_VECTOR j, x, w, key
        vmovq   \x, \w
.ifnb \key
        xor     \key+8*\j(%rcx), \w
.endif
.endm

/* One LPS. Input words 0-2 in \s0-\s2, which receive output words 0-2; input words 3-7 in
 * \x3-\x7; output words 3-7 into \v3-\v7, which must not be among the inputs. With \key
 * (the offset of the round constant at rcx) the input is xored with that constant first.
 * With \k0 the output is xored with \k0-\k2 and \f3-\f7 (the state step: accumulators start
 * from the new key). */
.macro SPLIT_LPS s0, s1, s2, x3, x4, x5, x6, x7, v3, v4, v5, v6, v7, \
        key=, k0=, k1=, k2=, f3=, f4=, f5=, f6=, f7=
        SPLIT_FETCH_GPR 0, \s0, %rax, \key
        SPLIT_FETCH_GPR 1, \s1, %rbx, \key
        SPLIT_FETCH_GPR 2, \s2, %rdx, \key
.ifnb \k0
        mov     \k0, \s0
        mov     \k1, \s1
        mov     \k2, \s2
        SPLIT_WORD 0, %rax, %al, %ah, xor, from, \s0, \s1, \s2, \v3, \v4, \v5, \v6, \v7, \
                \f3, \f4, \f5, \f6, \f7
.else
        SPLIT_WORD 0, %rax, %al, %ah, mov, fresh, \s0, \s1, \s2, \v3, \v4, \v5, \v6, \v7
.endif
        SPLIT_FETCH_VECTOR 3, \x3, %rax, \key
        SPLIT_WORD 1, %rbx, %bl, %bh, xor, add, \s0, \s1, \s2, \v3, \v4, \v5, \v6, \v7
        SPLIT_FETCH_VECTOR 4, \x4, %rbx, \key
        SPLIT_WORD 2, %rdx, %dl, %dh, xor, add, \s0, \s1, \s2, \v3, \v4, \v5, \v6, \v7
        SPLIT_FETCH_VECTOR 5, \x5, %rdx, \key
        SPLIT_WORD 3, %rax, %al, %ah, xor, add, \s0, \s1, \s2, \v3, \v4, \v5, \v6, \v7
        SPLIT_FETCH_VECTOR 6, \x6, %rax, \key
        SPLIT_WORD 4, %rbx, %bl, %bh, xor, add, \s0, \s1, \s2, \v3, \v4, \v5, \v6, \v7
        SPLIT_FETCH_VECTOR 7, \x7, %rbx, \key
        SPLIT_WORD 5, %rdx, %dl, %dh, xor, add, \s0, \s1, \s2, \v3, \v4, \v5, \v6, \v7
        SPLIT_WORD 6, %rax, %al, %ah, xor, add, \s0, \s1, \s2, \v3, \v4, \v5, \v6, \v7
        SPLIT_WORD 7, %rbx, %bl, %bh, xor, add, \s0, \s1, \s2, \v3, \v4, \v5, \v6, \v7
.endm

/* Round \r of three: K' = LPS(K ^ C) from \k* into \n*, then S ^ K' = LPS(S ^ K) ^ K' from
 * \x* into \k* (free once the key step has read it). */
.macro SPLIT_ROUND r, k3, k4, k5, k6, k7, n3, n4, n5, n6, n7, x3, x4, x5, x6, x7
        SPLIT_LPS %r8, %r9, %r10, \k3, \k4, \k5, \k6, \k7, \n3, \n4, \n5, \n6, \n7, key=64*\r
        SPLIT_LPS %r11, %r12, %r13, \x3, \x4, \x5, \x6, \x7, \k3, \k4, \k5, \k6, \k7, \
                k0=%r8, k1=%r9, k2=%r10, f3=\n3, f4=\n4, f5=\n5, f6=\n6, f7=\n7
.endm

/* The compression core (interface in gost12_avx_entry.inc). Between rounds K is in r8-r10
 * and xmm0-4, S ^ K in r11-r13 and xmm5-9. */
        .p2align 6
        .type   gost12_avx_split_core, @function
gost12_avx_split_core:
        .cfi_startproc
        lea     768(%rcx), %r14
        vmovq   %xmm8, %r8
        vmovq   %xmm9, %r9
        vmovq   %xmm10, %r10
        vmovq   %xmm0, %r11
        vmovq   %xmm1, %r12
        vmovq   %xmm2, %r13
        /* h ^ n, words 3-7, into xmm10-14 and m, words 3-7, into xmm5-9, in an order that
         * overwrites nothing still to be moved. */
        vmovdqa %xmm11, %xmm10
        vmovdqa %xmm12, %xmm11
        vmovdqa %xmm13, %xmm12
        vmovdqa %xmm14, %xmm13
        vmovdqa %xmm15, %xmm14
        vmovdqa %xmm7, %xmm9
        vmovdqa %xmm6, %xmm8
        vmovdqa %xmm5, %xmm7
        vmovdqa %xmm4, %xmm6
        vmovdqa %xmm3, %xmm5
        /* K1 = LPS(h ^ n) into r8-r10, xmm0-4; S1 ^ K1 = m ^ K1 into r11-r13, xmm5-9. */
        SPLIT_LPS %r8, %r9, %r10, %xmm10, %xmm11, %xmm12, %xmm13, %xmm14, %xmm0, %xmm1, %xmm2, %xmm3, %xmm4
        xor     %r8, %r11
        xor     %r9, %r12
        xor     %r10, %r13
        vpxor   %xmm0, %xmm5, %xmm5
        vpxor   %xmm1, %xmm6, %xmm6
        vpxor   %xmm2, %xmm7, %xmm7
        vpxor   %xmm3, %xmm8, %xmm8
        vpxor   %xmm4, %xmm9, %xmm9
        .p2align 6
1:
        SPLIT_ROUND 0, %xmm0, %xmm1, %xmm2, %xmm3, %xmm4, %xmm10, %xmm11, %xmm12, %xmm13, %xmm14, \
                %xmm5, %xmm6, %xmm7, %xmm8, %xmm9
        SPLIT_ROUND 1, %xmm10, %xmm11, %xmm12, %xmm13, %xmm14, %xmm5, %xmm6, %xmm7, %xmm8, %xmm9, \
                %xmm0, %xmm1, %xmm2, %xmm3, %xmm4
        SPLIT_ROUND 2, %xmm5, %xmm6, %xmm7, %xmm8, %xmm9, %xmm0, %xmm1, %xmm2, %xmm3, %xmm4, \
                %xmm10, %xmm11, %xmm12, %xmm13, %xmm14
        add     $192, %rcx
        cmp     %r14, %rcx
        jne     1b
        /* S13 ^ K13 into xmm0-7. */
        vmovq   %r11, %xmm0
        vmovq   %r12, %xmm1
        vmovq   %r13, %xmm2
        vmovdqa %xmm5, %xmm3
        vmovdqa %xmm6, %xmm4
        vmovdqa %xmm7, %xmm5
        vmovdqa %xmm8, %xmm6
        vmovdqa %xmm9, %xmm7
        ret
        .cfi_endproc
        .size   gost12_avx_split_core, .-gost12_avx_split_core

        GOST12_AVX_ENTRY_POINTS gost12_avx_split_blocks, gost12_avx_split_compress, gost12_avx_split_core

#endif

        .section .note.GNU-stack, "", @progbits
