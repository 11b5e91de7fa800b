// Fontconfig keeps its configuration and cairo's toy fonts for the whole
// process and never frees them: not a leak of ours, but LeakSanitizer sees one
// once a test draws text into a PDF.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
