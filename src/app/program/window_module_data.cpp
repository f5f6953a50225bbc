// The window module's bytes (the build's stripped copy), carried inside the program.

#ifndef SWARMFIX_WINDOW_MODULE_FILE
#error "SWARMFIX_WINDOW_MODULE_FILE names the module to carry"
#endif

// Page-aligned, read-only; the names are the bounds window_program.cpp reads.
asm(".section .rodata.swarmfix_window_module,\"a\",@progbits\n"
    ".balign 4096\n"
    ".globl PL_WindowModule_Begin\n"
    ".hidden PL_WindowModule_Begin\n"
    "PL_WindowModule_Begin:\n"
    ".incbin \"" SWARMFIX_WINDOW_MODULE_FILE "\"\n"
    ".globl PL_WindowModule_End\n"
    ".hidden PL_WindowModule_End\n"
    "PL_WindowModule_End:\n"
    ".byte 0\n"
    ".previous\n");
