/*
 * Writes, reads back and checks journal entries chained by digest. Adding an entry serialises its
 * data once into a canonical charge, and that same text is hashed, copied into the trace line and
 * parsed again on demand. A digest covers the previous one, so a changed entry fails its own
 * check, or breaks the link of the next entry if its digest was recomputed. Reading a line back
 * checks its shape alone; the digests and the order are tested by `verifier_chaine`.
 */
#include "kernel/domain/trace.hpp"

#include <stdexcept>
#include <utility>

namespace orvalin::kernel::domain {
namespace {

using commun::Json;

std::string texte_json(std::string_view texte) {
  return commun::ecrire_json(Json(std::string(texte)), commun::FormeJson::canonique());
}

// The writer would turn binary and discarded values into text or null; the
// trace refuses them rather than record something other than what it was given.
bool a_une_forme_json(const Json& v) {
  // The walk goes through nested containers, so a single binary value deep inside an array refuses
  // the whole data.
  switch (v.type()) {
    case Json::value_t::binary:
    case Json::value_t::discarded:
      return false;
    case Json::value_t::object:
    case Json::value_t::array:
      for (const auto& enfant : v)
        if (!a_une_forme_json(enfant)) return false;
      return true;
    default:
      return true;
  }
}

}  // namespace

std::string empreinte_d_entree(std::int64_t seq, std::string_view horodatage, std::string_view type,
                               std::string_view charge, std::string_view precedente) {
  // Keys already in sorted order: horodatage, precedente, seq, type.
  std::string entete;
  entete.reserve(charge.size() + horodatage.size() + type.size() + 128);
  entete += "{\"horodatage\":";
  entete += texte_json(horodatage);
  entete += ",\"precedente\":";
  entete += texte_json(precedente);
  entete += ",\"seq\":";
  entete += std::to_string(seq);
  entete += ",\"type\":";
  entete += texte_json(type);
  // JSON strings escape their line feeds, so the first raw one in the hashed text is this one and
  // marks where the header ends and the charge begins.
  entete += "}\n";
  entete += charge;
  return commun::sha256_hex(entete);
}

Json EntreeTrace::donnees() const {
  // A charge that does not parse gives null, which looks the same as an entry whose data is null.
  auto lu = commun::lire_json(charge);
  return lu.ok() ? std::move(lu).valeur() : Json();
}

std::string EntreeTrace::vers_json() const {
  // Members in sorted order; the data goes byte for byte as its charge.
  std::string ligne;
  ligne.reserve(charge.size() + horodatage.size() + type.size() + 220);
  ligne += "{\"donnees\":";
  // Inserted without quoting or escaping, so the line is valid JSON only if the charge is.
  ligne += charge;
  ligne += ",\"empreinte\":";
  ligne += texte_json(empreinte);
  ligne += ",\"horodatage\":";
  ligne += texte_json(horodatage);
  ligne += ",\"precedente\":";
  ligne += texte_json(precedente);
  ligne += ",\"seq\":";
  ligne += std::to_string(seq);
  ligne += ",\"type\":";
  ligne += texte_json(type);
  ligne += '}';
  return ligne;
}

commun::Resultat<EntreeTrace> EntreeTrace::depuis_json(std::string_view ligne) {
  auto lu = commun::lire_json(ligne);
  if (!lu.ok()) return commun::Erreur::de("trace_invalide", "ligne de trace illisible");
  const Json& objet = lu.valeur();
  if (!objet.is_object()) return commun::Erreur::de("trace_invalide", "ligne de trace sans objet");
  for (const char* membre : {"donnees", "empreinte", "horodatage", "precedente", "seq", "type"}) {
    if (!objet.contains(membre))
      return commun::Erreur::de("trace_invalide", std::string("ligne de trace sans « ") + membre + " »");
  }
  for (const char* membre : {"empreinte", "horodatage", "precedente", "type"}) {
    if (!objet[membre].is_string())
      return commun::Erreur::de("trace_invalide", std::string("« ") + membre + " » n'est pas un texte");
  }
  const Json& seq = objet["seq"];
  // An unsigned value above INT64_MAX, such as 9223372036854775808, is refused before the signed
  // conversion below could change it. Negative numbers pass here and are rejected by
  // `verifier_chaine`.
  if (!seq.is_number_integer() || (seq.is_number_unsigned() && seq.get<std::uint64_t>() > INT64_MAX))
    return commun::Erreur::de("trace_invalide", "« seq » n'est pas un entier");
  return EntreeTrace{
      .seq = seq.get<std::int64_t>(),
      .horodatage = objet["horodatage"].get<std::string>(),
      .type = objet["type"].get<std::string>(),
      .charge = commun::ecrire_json(objet["donnees"], commun::FormeJson::canonique()),
      .precedente = objet["precedente"].get<std::string>(),
      .empreinte = objet["empreinte"].get<std::string>(),
  };
}

// The next seq is the number of entries held, so `existantes` must be the whole chain from seq 0.
Trace::Trace(Horloge horloge, std::vector<EntreeTrace> existantes)
    : horloge_(std::move(horloge)), entrees_(std::move(existantes)) {}

EntreeTrace Trace::ajouter(std::string_view type, const Json& donnees) {
  if (!a_une_forme_json(donnees))
    throw std::invalid_argument("données de trace sans forme JSON (" + std::string(type) + ")");
  EntreeTrace entree{
      .seq = static_cast<std::int64_t>(entrees_.size()),
      .horodatage = horloge_(),
      .type = std::string(type),
      .charge = commun::ecrire_json(donnees, commun::FormeJson::canonique()),
      .precedente = entrees_.empty() ? std::string(ORIGINE) : entrees_.back().empreinte,
  };
  // Computed last because it covers the five other fields, including the link to the previous
  // digest.
  entree.empreinte =
      empreinte_d_entree(entree.seq, entree.horodatage, entree.type, entree.charge, entree.precedente);
  entrees_.push_back(entree);
  return entree;
}

std::optional<std::size_t> verifier_chaine(std::span<const EntreeTrace> entrees) {
  std::string attendue(ORIGINE);
  for (std::size_t i = 0; i < entrees.size(); ++i) {
    const EntreeTrace& e = entrees[i];
    // The seq must equal the position: if the entry at index 2 is removed, seq 3 stands there and
    // 2 is returned.
    if (e.seq < 0 || static_cast<std::size_t>(e.seq) != i) return i;
    if (e.precedente != attendue) return i;
    if (e.empreinte != empreinte_d_entree(e.seq, e.horodatage, e.type, e.charge, attendue)) return i;
    attendue = e.empreinte;
  }
  return std::nullopt;
}

}  // namespace orvalin::kernel::domain
