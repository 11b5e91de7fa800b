#pragma once
// Guided proposal writing: the engine calls none of it; the engine's public
// face re-exports the few names other domains reach.

#include "kernel/redaction/atelier.hpp"
#include "kernel/redaction/bibliotheque.hpp"
#include "kernel/redaction/choix.hpp"
#include "kernel/redaction/engagements.hpp"
#include "kernel/redaction/enregistrements.hpp"
#include "kernel/redaction/lecture.hpp"
#include "kernel/redaction/libre.hpp"
#include "kernel/redaction/liens.hpp"
#include "kernel/redaction/matiere.hpp"
#include "kernel/redaction/pieces.hpp"
#include "kernel/redaction/rediger.hpp"
#include "kernel/redaction/section.hpp"
#include "kernel/redaction/section_bibliotheque.hpp"
#include "kernel/redaction/textes.hpp"
