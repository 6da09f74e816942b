// The default network file, copied in by the assembler. CMake defines
// CORVANE_NETWORK_FILE only when data/ holds the file; otherwise the blob is empty.
#if defined(_WIN32)
    .section .rdata,"dr"
#else
    .section .rodata
#endif
    .balign 64
    .globl corvane_embedded_network_begin
    .globl corvane_embedded_network_end
corvane_embedded_network_begin:
#ifdef CORVANE_NETWORK_FILE
    .incbin CORVANE_NETWORK_FILE
#endif
corvane_embedded_network_end:
    .byte 0

#if defined(__ELF__)
    .section .note.GNU-stack,"",%progbits
#endif
