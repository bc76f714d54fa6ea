/* Probes of the execution resources the hashing kernels compete for, each a loop of one body
 * repeated 64 times: long PROBE(long iterations, const void *table) runs the loop that many
 * times. The bodies are independent from one repetition to the next as far as the hardware
 * allows, and their table loads hit the first 16 KiB of the table at scattered offsets, as
 * the kernels' lookups do. x86-64 System V, ELF; needs AVX2 (the gather). */
#if defined(__x86_64__) && defined(__ELF__)

        .text

.macro PROBE name
        .globl  \name
        .type   \name, @function
        .p2align 6
\name:
        .cfi_startproc
        push    %rbx
        .cfi_adjust_cfa_offset 8
        .cfi_rel_offset %rbx, 0
        push    %rbp
        .cfi_adjust_cfa_offset 8
        .cfi_rel_offset %rbp, 0
        .irp    r, %r12, %r13, %r14, %r15
        push    \r
        .cfi_adjust_cfa_offset 8
        .cfi_rel_offset \r, 0
        .endr
        mov     %rsi, %rbp
        mov     %rdi, %rcx
        mov     $0x0706050403020100, %rax
        mov     %rax, %rbx
        mov     %rax, %rdx
        xor     %esi, %esi
        xor     %edi, %edi
        vmovq   %rax, %xmm0
        vmovq   %rax, %xmm1
        vmovq   %rax, %xmm2
        vmovq   %rax, %xmm3
        vpxor   %ymm7, %ymm7, %ymm7
        .p2align 6
1:
        .rept   64
        BODY_\name
        .endr
        dec     %rcx
        jnz     1b
        vzeroupper
        .irp    r, %r15, %r14, %r13, %r12
        pop     \r
        .cfi_adjust_cfa_offset -8
        .cfi_restore \r
        .endr
        pop     %rbp
        .cfi_adjust_cfa_offset -8
        .cfi_restore %rbp
        pop     %rbx
        .cfi_adjust_cfa_offset -8
        .cfi_restore %rbx
        mov     %rdi, %rax
        ret
        .cfi_endproc
        .size   \name, .-\name
.endm

/* 8 byte extractions, low and second bytes, into registers nothing reads. */
.macro BODY_probe_movzbl
        movzbl  %al, %r8d
        movzbl  %ah, %esi
        movzbl  %bl, %r9d
        movzbl  %bh, %edi
        movzbl  %dl, %r10d
        movzbl  %ah, %esi
        movzbl  %bl, %r11d
        movzbl  %dh, %edi
.endm

/* 6 shifts of 6 registers: six chains of one cycle each. */
.macro BODY_probe_shift
        shr     $16, %r8
        shr     $16, %r9
        shr     $16, %r10
        shr     $16, %r11
        shr     $16, %r12
        shr     $16, %r13
.endm

/* 8 table loads xored into general registers. */
.macro BODY_probe_load_gpr
        xor     8(%rbp), %r8
        xor     2136(%rbp), %r9
        xor     4392(%rbp), %r10
        xor     6520(%rbp), %r11
        xor     8336(%rbp), %r12
        xor     10480(%rbp), %r13
        xor     12744(%rbp), %r14
        xor     14872(%rbp), %r15
.endm

/* 8 16-byte table loads xored into vector registers, within a cache line each. */
.macro BODY_probe_load_vector
        vpxor   8(%rbp), %xmm8, %xmm8
        vpxor   2128(%rbp), %xmm9, %xmm9
        vpxor   4392(%rbp), %xmm10, %xmm10
        vpxor   6512(%rbp), %xmm11, %xmm11
        vpxor   8328(%rbp), %xmm12, %xmm12
        vpxor   10480(%rbp), %xmm13, %xmm13
        vpxor   12744(%rbp), %xmm14, %xmm14
        vpxor   14864(%rbp), %xmm15, %xmm15
.endm

/* The same loads, each crossing a cache line (offset 56 in its line). */
.macro BODY_probe_load_vector_split
        vpxor   56(%rbp), %xmm8, %xmm8
        vpxor   2168(%rbp), %xmm9, %xmm9
        vpxor   4408(%rbp), %xmm10, %xmm10
        vpxor   6520(%rbp), %xmm11, %xmm11
        vpxor   8376(%rbp), %xmm12, %xmm12
        vpxor   10488(%rbp), %xmm13, %xmm13
        vpxor   12792(%rbp), %xmm14, %xmm14
        vpxor   14904(%rbp), %xmm15, %xmm15
.endm

/* 4 loads into general registers and 4 into vector registers. */
.macro BODY_probe_load_mixed
        xor     8(%rbp), %r8
        vpxor   2128(%rbp), %xmm9, %xmm9
        xor     4392(%rbp), %r10
        vpxor   6512(%rbp), %xmm11, %xmm11
        xor     8336(%rbp), %r12
        vpxor   10480(%rbp), %xmm13, %xmm13
        xor     12744(%rbp), %r14
        vpxor   14864(%rbp), %xmm15, %xmm15
.endm

/* The movzbl body with one move from a vector register to a general one. */
.macro BODY_probe_movzbl_transfer
        BODY_probe_movzbl
        vmovq   %xmm1, %r12
.endm

/* The movzbl body with one move the other way. */
.macro BODY_probe_movzbl_transfer_back
        BODY_probe_movzbl
        vmovq   %r12, %xmm4
.endm

/* One gather of 4 table entries (indexes 0) and the mask it consumes. */
.macro BODY_probe_gather
        vpcmpeqq %ymm6, %ymm6, %ymm6
        vpgatherqq %ymm6, (%rbp,%ymm7,8), %ymm5
.endm

/* A chain of dependent additions: one per cycle, for the clock. */
.macro BODY_probe_add_chain
        add     $1, %r8
        add     $1, %r8
        add     $1, %r8
        add     $1, %r8
.endm

        PROBE   probe_add_chain
        PROBE   probe_movzbl
        PROBE   probe_shift
        PROBE   probe_load_gpr
        PROBE   probe_load_vector
        PROBE   probe_load_vector_split
        PROBE   probe_load_mixed
        PROBE   probe_movzbl_transfer
        PROBE   probe_movzbl_transfer_back
        PROBE   probe_gather

#endif

        .section .note.GNU-stack, "", @progbits
