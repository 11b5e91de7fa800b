#pragma once
// Public face of the e-mail domain: a saved e-mail (.eml, .msg) as one text.

#include "mail/adapters/lecture.hpp"
#include "mail/domain/courriel.hpp"

namespace orvalin::mail {

using domain::Courriel;
using domain::CourrielIllisible;
using domain::html_vers_texte;
using domain::OCTETS_MAX;
using domain::RECOURS;
using domain::texte_du_courriel;

using adapters::courriel_eml;
using adapters::courriel_msg;
using adapters::lire_courriel;
using adapters::lire_eml;
using adapters::lire_msg;

}  // namespace orvalin::mail
