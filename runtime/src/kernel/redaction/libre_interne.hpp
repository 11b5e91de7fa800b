#pragma once
// What the free-drafting files share and the rest of the subsystem does not
// need: the section's quotes read once for every sentence check (each model
// sentence is held against all of them), the flat form of a text and the
// search of whole words.

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/redaction/enregistrements.hpp"

namespace orvalin::kernel::redaction::libre_interne {

// Normalised, hyphens read as spaces.
std::string plat(std::string_view texte);

// The first place at or after `depuis` where `mot` stands in `texte` with no
// letter or digit just before it and, unless `debut_seul`, none just after it.
std::size_t mot_entier(std::string_view texte, std::string_view mot, std::size_t depuis = 0,
                       bool debut_seul = false);

// The words (runs of word characters) of the normalised text.
std::vector<std::string> mots_normalises(std::string_view texte);

class CitationsLues {
 public:
  explicit CitationsLues(const std::vector<std::string>& citations);

  std::size_t taille() const { return normalisees_.size(); }
  const std::string& normalisee(std::size_t i) const { return normalisees_[i]; }
  // The runs of five consecutive words of the quote, each joined by spaces.
  const std::set<std::string>& suites(std::size_t i) const;
  // The first six letters of its words of five letters or more, less the generic ones.
  const std::set<std::string>& racines(std::size_t i) const;
  // The names of the objects a deadline's window may name.
  const std::set<std::string>& objets(std::size_t i) const;
  // The site facts some quote names.
  const std::set<std::string>& faits_de_site() const { return faits_de_site_; }

 private:
  std::vector<std::string> normalisees_;
  std::set<std::string> faits_de_site_;
  // Read on demand: most sentences never ask.
  mutable std::vector<std::optional<std::set<std::string>>> suites_;
  mutable std::vector<std::optional<std::set<std::string>>> racines_;
  mutable std::vector<std::optional<std::set<std::string>>> objets_;
};

std::string faute_de_fait(std::string_view phrase, const Registre& registre, std::string_view servis,
                          const CitationsLues& citations);
bool recopie_sans_disposition(std::string_view phrase, const CitationsLues& citations);
bool attribution_douteuse(std::string_view phrase, const CitationsLues& citations);
std::vector<std::string> faits_de_site_absents(std::string_view texte, const CitationsLues& citations);

}  // namespace orvalin::kernel::redaction::libre_interne
