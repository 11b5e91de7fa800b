#pragma once
// The module orvalin-courriel.so: saved e-mails read by GMime (.eml) and
// libgsf (.msg), loaded at the first e-mail the runtime reads.

#include <string_view>

#include "mail/adapters/lecture.hpp"
#include "mail/domain/courriel.hpp"

namespace orvalin::mail::modules {

domain::Courriel courriel_par_gmime(std::string_view octets);
domain::Courriel courriel_par_gsf(std::string_view octets);

}  // namespace orvalin::mail::modules
