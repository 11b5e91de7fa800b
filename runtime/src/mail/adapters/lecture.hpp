#pragma once
// Reading saved e-mails: MIME messages (.eml) and Outlook items (.msg).

#include <filesystem>
#include <string>
#include <string_view>

#include "mail/domain/courriel.hpp"

namespace orvalin::mail::adapters {

// The e-mail text of a file; a name ending in ".msg" (any case) is read as an
// Outlook item, anything else as a MIME message. Fails with CourrielIllisible,
// or with std::filesystem::filesystem_error.
std::string lire_courriel(const std::filesystem::path& chemin);

// The same from the file's bytes. A MIME message is read leniently.
std::string lire_eml(std::string_view octets);
std::string lire_msg(std::string_view octets);

// The two formats' reader: GMime and libgsf live in the module
// orvalin-courriel.so, loaded at the first e-mail read. Each operation fails
// with CourrielIllisible where the format's rules say so.
class FormatsDeCourriel {
 public:
  virtual ~FormatsDeCourriel() = default;
  virtual domain::Courriel eml(std::string_view octets) = 0;
  virtual domain::Courriel msg(std::string_view octets) = 0;
};

// The records behind the texts above. A module that cannot be loaded fails
// with CourrielIllisible naming the module and the reason.
domain::Courriel courriel_eml(std::string_view octets);
domain::Courriel courriel_msg(std::string_view octets);

}  // namespace orvalin::mail::adapters
