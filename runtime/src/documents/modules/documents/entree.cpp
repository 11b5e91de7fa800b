// The module orvalin-documents.so: the PDF renderer with Cairo, HarfBuzz,
// FreeType and fontconfig, loaded at the first document. Its entry point,
// `orvalin_module_documents`, is the renderer's own
// (adapters/moteur_en_processus.cpp), so that a program linking the renderer
// finds it without loading the module.
