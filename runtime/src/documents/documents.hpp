#pragma once
// Public face of the documents: the only header other domains include.
//
// The document model (the blocks an agent writes, their schema and translation,
// the title block, themes, styles and templates, the rules of displayed data and
// of dates and delays) and, later, its rendering.

#include "documents/domain/composition.hpp"
#include "documents/domain/mention_ia.hpp"

namespace orvalin::documents {

// Composition model: the document record, the basic block kinds, the AI mention.
using domain::Composition;
using domain::GENRES;
using domain::MENTION_IA;

}  // namespace orvalin::documents
