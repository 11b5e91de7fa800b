#pragma once
// The one lock of the process over Cairo's text.
//
// Cairo 1.16 keeps the glyphs of every scaled font, whatever its face, in one
// cache of the whole process. Once that cache is full, a thread that draws a
// glyph evicts glyphs of another scaled font without that font's lock, even
// while another thread is drawing with it: the library then deadlocks
// (two threads each holding the lock the other waits for) or aborts
// ("! scaled_font->cache_frozen"). Faces of their own per thread or per file
// do not help: the cache is shared by all of them.
//
// So every call that may create, use or release a scaled font holds this
// lock, in every part of the runtime that draws text through Cairo: the
// documents' canvases (drawing text, replaying a recording, closing a page,
// finishing the file, releasing a canvas or a thread's faces), the video's
// text sprites and the PDF page renderer. Shapes, images and layout take no
// lock. Most holds are a few microseconds long and a document takes it
// thousands of times: a waiter watches it before it sleeps.

#include "commun/verrou_actif.hpp"

namespace orvalin::commun {

VerrouActifRecursif& verrou_des_glyphes_cairo();

}  // namespace orvalin::commun
