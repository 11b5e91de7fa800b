// The module orvalin-video.so: the video engine with libvips, Cairo,
// HarfBuzz, FreeType and fontconfig, loaded at the first video drawn or
// rendered. Its entry point, `orvalin_module_video`, is the engine's own
// (adapters/moteur/moteur_en_processus.cpp), so that a program linking the
// engine finds it without loading the module.
