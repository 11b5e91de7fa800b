#pragma once
// Public face of the documents: the only header other domains include.
//
// The document model (the blocks an agent writes, their schema and translation,
// the title block, themes, styles and templates, the rules of displayed data and
// of dates and delays) and, later, its rendering.
