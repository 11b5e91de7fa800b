#pragma once
// Public face of the shell's updates.

#include "maj/minisign.hpp"
#include "maj/programme_maj.hpp"
#include "maj/reserve_maj.hpp"
#include "maj/tache_maj.hpp"
#include "maj/verification.hpp"
#include "maj/version.hpp"
