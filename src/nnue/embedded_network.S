// The default network file, copied in by the assembler. CMake defines
// CORVANE_NETWORK_FILE only when data/ holds the file; otherwise the blob is empty.
#if defined(_WIN32)
    .section .rdata,"dr"
#elif defined(__wasm__)
    .section .rodata.corvane_embedded_network,"",@
#else
    .section .rodata
#endif
#if defined(__wasm__)
    .p2align 6
#else
    .balign 64
#endif
    .globl corvane_embedded_network_begin
    .globl corvane_embedded_network_end
corvane_embedded_network_begin:
#ifdef CORVANE_NETWORK_FILE
    .incbin CORVANE_NETWORK_FILE
#endif
corvane_embedded_network_end:
    .byte 0
#if defined(__wasm__)
    // WebAssembly data symbols need sizes; the end marker's byte keeps both non-empty.
    .size corvane_embedded_network_begin, corvane_embedded_network_end - corvane_embedded_network_begin + 1
    .size corvane_embedded_network_end, 1
#endif

#if defined(__ELF__)
    .section .note.GNU-stack,"",%progbits
#endif
