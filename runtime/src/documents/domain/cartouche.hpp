#pragma once
// The title block of a document: who writes, to whom, when, about what, who
// signs. Given flat by the agent under English names, kept in the document's
// style under French ones.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commun/commun.hpp"

namespace orvalin::documents::domain {

struct Cartouche {
  std::string expediteur;
  std::string destinataire;
  std::string lieu;
  std::string date;
  std::string objet;
  std::vector<std::string> references;
  std::string envoi;
  std::string appel;
  std::string politesse;
  std::string signature;
  std::vector<std::string> pieces;
  std::string periode;
  std::string perimetre;
  std::string version;
  std::string redacteur;
  std::string verificateur;
  std::string approbateur;
  std::string revision;
  std::string diffusion;
  std::vector<std::string> signataires;
  std::string exemplaires;

  bool operator==(const Cartouche&) const = default;

  // Reads a mapping under schema or domain names; unknown keys and values of
  // the wrong kind are ignored, so reading never fails. Anything but an object
  // gives an empty title block.
  static Cartouche depuis(const commun::JsonOrdonne& valeurs);
  // Every field under its domain name, lists as lists, in declaration order.
  commun::JsonOrdonne vers_dict() const;
};

// Longest text kept per value, most items kept per list.
inline constexpr std::size_t TEXTE_MAX = 400;
inline constexpr std::size_t LISTE_MAX = 12;

// Schema name and domain name of each field, in declaration order.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 21> DU_SCHEMA = {{
    {"sender", "expediteur"},       {"recipient", "destinataire"}, {"place", "lieu"},
    {"date", "date"},               {"subject", "objet"},          {"references", "references"},
    {"send_mode", "envoi"},         {"salutation", "appel"},       {"closing", "politesse"},
    {"signature", "signature"},     {"enclosures", "pieces"},      {"period", "periode"},
    {"scope", "perimetre"},         {"version", "version"},        {"author", "redacteur"},
    {"reviewer", "verificateur"},   {"approver", "approbateur"},   {"review_date", "revision"},
    {"distribution", "diffusion"},  {"signatories", "signataires"}, {"copies", "exemplaires"},
}};

// The domain name of a schema name, the schema name of a domain name (empty when unknown).
std::string_view du_schema(std::string_view nom_du_schema);
std::string_view vers_le_schema(std::string_view nom_du_domaine);
// The domain names, in declaration order.
const std::array<std::string_view, 21>& noms_du_cartouche();

}  // namespace orvalin::documents::domain
