/*
 * Places the title block in a document according to its genre. avec_le_cartouche copies the
 * composition, wraps the title block in a Lecture that yields displayable values, and hands the
 * copied blocks to the layout routine of the genre. Most layouts insert blocks at the front, a
 * contract appends at the end, and a letter does both after dropping blocks that do not belong in
 * it. The words around the values come from the label map. champs_manquants stands apart and
 * reports the expected fields that were left unfilled.
 */
#include "documents/domain/cartouche_par_genre.hpp"

#include <algorithm>

#include "documents/domain/donnees_affichees.hpp"

namespace orvalin::documents::domain {

namespace {

using commun::JsonOrdonne;

// An unknown key gives a shared empty string, so the returned reference stays valid either way, as
// long as the label map lives when the key is found.
const std::string& libelle(const LibellesDuCartouche& libelles, const std::string& cle) {
  static const std::string aucun;
  const auto it = libelles.find(cle);
  return it == libelles.end() ? aucun : it->second;
}

// Texts joined by `lien`, the empty ones left out.
std::string joints(std::vector<std::string> textes, std::string_view lien) {
  std::erase(textes, std::string());
  return commun::joindre(textes, lien);
}

// The title block read field by field under its domain names.
class Lecture {
 public:
  // Works on its own copy of the fields, in which a string or an array tells a text field from a
  // list field.
  explicit Lecture(const Cartouche& cartouche) : dict_(cartouche.vers_dict()) {}

  // The displayable value of a text field; of a list field, its displayable items joined by " ; ".
  std::string affichable(std::string_view nom) const {
    const auto it = dict_.find(std::string(nom));
    if (it == dict_.end()) return {};
    if (it->is_string()) return valeur_affichable(it->get_ref<const std::string&>());
    return joints(elements(nom), " ; ");
  }
  // The displayable items of a list field, the empty ones left out.
  std::vector<std::string> elements(std::string_view nom) const {
    std::vector<std::string> sortie;
    const auto it = dict_.find(std::string(nom));
    if (it == dict_.end() || !it->is_array()) return sortie;
    for (const auto& element : *it)
      if (element.is_string())
        if (auto v = valeur_affichable(element.get_ref<const std::string&>()); !v.empty()) sortie.push_back(std::move(v));
    return sortie;
  }
  bool vide(std::string_view nom) const {
    const auto it = dict_.find(std::string(nom));
    // The JSON empty() is false for any string, even "", hence the separate test on the text. The
    // stored value is judged here, not its displayable form.
    return it == dict_.end() || it->empty() || (it->is_string() && it->get_ref<const std::string&>().empty());
  }

 private:
  JsonOrdonne dict_;
};

// (label, displayable value) of each field given as (label key, field), those with a value.
std::vector<Paire> paires_libellees(const Lecture& champs, const LibellesDuCartouche& libelles,
                          std::initializer_list<std::pair<std::string_view, std::string_view>> liste) {
  std::vector<Paire> sortie;
  for (const auto& [cle, nom] : liste)
    if (auto valeur = champs.affichable(nom); !valeur.empty())
      sortie.emplace_back(libelle(libelles, std::string(cle)), std::move(valeur));
  return sortie;
}

// Shorthand for fields whose label key is the same as their name; the order of the names is the
// order of the pairs.
std::vector<Paire> paires(const Lecture& champs, const LibellesDuCartouche& libelles,
                          std::initializer_list<std::string_view> noms) {
  std::vector<Paire> sortie;
  for (const auto nom : noms) {
    auto une = paires_libellees(champs, libelles, {{nom, nom}});
    sortie.insert(sortie.end(), une.begin(), une.end());
  }
  return sortie;
}

// "le 3 mai 2025", or the date alone when the language has no such word.
std::string date_precedee(const LibellesDuCartouche& libelles, const std::string& date) {
  return joints({libelle(libelles, "le"), date}, " ");
}

// "Lyon, le 3 mai 2025"; the place alone, or the date alone without its word.
std::string lieu_et_date(const LibellesDuCartouche& libelles, const std::string& lieu, const std::string& date) {
  if (!lieu.empty() && !date.empty()) return lieu + ", " + date_precedee(libelles, date);
  return lieu.empty() ? date : lieu;
}

// Puts the new blocks before the existing ones and keeps their own order.
void en_tete(std::vector<Bloc>& blocs, std::vector<Bloc> premiers) {
  blocs.insert(blocs.begin(), std::make_move_iterator(premiers.begin()), std::make_move_iterator(premiers.end()));
}

// Turns the blocks into a letter and returns the title, or failing that the text, of each block it
// removed, so the caller can tell what was left out.
std::vector<std::string> en_lettre(std::vector<Bloc>& blocs, const Lecture& champs,
                                   const LibellesDuCartouche& libelles) {
  const std::string& essentiel = libelle(libelles, "essentiel");
  std::vector<std::string> retires;
  std::vector<Bloc> gardes;
  for (auto& bloc : blocs) {
    if (const auto* titre = std::get_if<Titre>(&bloc)) {
      retires.push_back(titre->texte);
    } else if (const auto* encadre = std::get_if<Encadre>(&bloc);
               encadre && (essentiel.empty() || encadre->titre != essentiel)) {
      retires.push_back(encadre->titre.empty() ? encadre->texte : encadre->titre);
    } else {
      gardes.push_back(std::move(bloc));
    }
  }
  // The kept blocks were moved out one by one, so the vector must be replaced before anything is
  // inserted around them.
  blocs = std::move(gardes);

  std::vector<Paire> mentions;
  // The sending mode stands alone as a mention: it takes the label's place and the value stays
  // empty.
  if (auto envoi = champs.affichable("envoi"); !envoi.empty()) mentions.emplace_back(std::move(envoi), "");
  for (auto& paire : paires(champs, libelles, {"references", "objet"})) mentions.push_back(std::move(paire));
  std::vector<Bloc> tete{TeteDeLettre{champs.affichable("expediteur"), champs.affichable("destinataire"),
                                      lieu_et_date(libelles, champs.affichable("lieu"), champs.affichable("date")),
                                      std::move(mentions)}};
  // Added after the letterhead in the same batch, so the salutation lands between it and the body.
  if (auto appel = champs.affichable("appel"); !appel.empty()) tete.emplace_back(Paragraphe{std::move(appel)});
  en_tete(blocs, std::move(tete));

  // This block is appended even when the closing and the signature are both empty; the enclosures
  // come after it.
  Signatures signatures{{}, champs.affichable("politesse")};
  if (auto signature = champs.affichable("signature"); !signature.empty())
    signatures.signataires.push_back(std::move(signature));
  blocs.emplace_back(std::move(signatures));
  if (auto pieces = champs.elements("pieces"); !pieces.empty()) {
    blocs.emplace_back(Paragraphe{libelle(libelles, "pieces") + " :"});
    blocs.emplace_back(Liste{std::move(pieces)});
  }
  return retires;
}

// With no displayable field the blocks are left alone, so no empty table of fields appears.
void en_champs(std::vector<Bloc>& blocs, std::vector<Paire> lignes) {
  if (!lignes.empty()) en_tete(blocs, {Champs{std::move(lignes)}});
}

// Gathers sender, scope, period, date and recipient on one line and skips the empty ones: with
// only a scope "Lyon" and a period "2024", the line is "Lyon · 2024". A dashboard puts the
// "arrete" label before its date.
void en_ligne_sous_le_titre(std::vector<Bloc>& blocs, const Lecture& champs, const LibellesDuCartouche& libelles,
                            bool tableau_de_bord) {
  std::vector<std::string> parts{champs.affichable("expediteur"), champs.affichable("perimetre"),
                                 champs.affichable("periode")};
  if (auto date = champs.affichable("date"); !date.empty())
    parts.push_back(tableau_de_bord ? joints({libelle(libelles, "arrete"), date}, " ") : date);
  if (auto destinataire = champs.affichable("destinataire"); !destinataire.empty())
    parts.push_back(libelle(libelles, "destinataire") + " : " + destinataire);
  if (auto ligne = joints(parts, " · "); !ligne.empty()) en_tete(blocs, {Paragraphe{std::move(ligne)}});
}

// Closes a contract with the place and date line, then the signatures, both after the existing
// blocks.
void en_contrat(std::vector<Bloc>& blocs, const Cartouche& cartouche, const Lecture& champs,
                const LibellesDuCartouche& libelles) {
  const std::string lieu = champs.affichable("lieu");
  const std::string date = champs.affichable("date");
  const std::string exemplaires = champs.affichable("exemplaires");
  // The number of copies only completes this line; without a place or a date it is not shown.
  if (!lieu.empty() || !date.empty()) {
    std::string ligne = lieu.empty() ? libelle(libelles, "fait") : libelle(libelles, "fait_a") + " " + lieu;
    // The comma depends on the place. With French labels, place, date and two copies give "Fait à
    // Lyon, le 3 mai 2025, en 2 exemplaires.", while a date alone gives "Fait le 3 mai 2025."
    if (!date.empty()) ligne += (lieu.empty() ? "" : ",") + std::string(" ") + date_precedee(libelles, date);
    if (!exemplaires.empty())
      ligne += ", " + libelle(libelles, "en") + " " + exemplaires + " " + libelle(libelles, "exemplaires");
    blocs.emplace_back(Paragraphe{ligne + "."});
  }
  if (!cartouche.signataires.empty()) {
    Signatures signatures;
    // Read from the record rather than through elements(), which would drop a signatory with no
    // displayable value; here each one keeps a place to sign.
    for (const auto& signataire : cartouche.signataires) signatures.signataires.push_back(valeur_affichable(signataire));
    blocs.emplace_back(std::move(signatures));
  }
}

}  // namespace

// Names are returned as the agent writes them, for example "recipient" for "destinataire". A genre
// with no entry in ATTENDUS has nothing missing.
std::vector<std::string> champs_manquants(std::string_view genre, const Cartouche& cartouche) {
  const Lecture champs(cartouche);
  std::vector<std::string> manquants;
  for (const auto& [de, nom] : ATTENDUS)
    if (de == genre && (champs.vide(nom) || (nom == "signataires" && cartouche.signataires.size() < 2)))
      manquants.emplace_back(vers_le_schema(nom));
  return manquants;
}

// Returns the completed copy with the texts of the removed blocks, a list that only a letter can
// fill. A genre without a layout here gets no title block.
std::pair<Composition, std::vector<std::string>> avec_le_cartouche(const Composition& composition,
                                                                   std::string_view genre, const Cartouche& cartouche,
                                                                   const LibellesDuCartouche& libelles) {
  Composition rendue = composition;
  auto& blocs = rendue.blocs;
  // Statuses on key figures are kept for a dashboard only; this runs for every other genre, even
  // one that has no layout below.
  if (genre != "dashboard")
    for (auto& bloc : blocs)
      if (auto* chiffres = std::get_if<ChiffresCles>(&bloc)) chiffres->statuts.clear();
  const Lecture champs(cartouche);
  std::vector<std::string> retires;
  if (genre == "letter") {
    retires = en_lettre(blocs, champs, libelles);
  } else if (genre == "note") {
    en_champs(blocs, paires(champs, libelles, {"destinataire", "expediteur", "date", "objet", "references", "diffusion"}));
  } else if (genre == "procedure") {
    // The pairs are spelled out because the subject is labelled under "objet_doc" here, not under
    // its own name as in a note.
    en_champs(blocs, paires_libellees(champs, libelles,
                            {{"objet_doc", "objet"},
                             {"perimetre", "perimetre"},
                             {"version", "version"},
                             {"date", "date"},
                             {"redacteur", "redacteur"},
                             {"verificateur", "verificateur"},
                             {"approbateur", "approbateur"},
                             {"revision", "revision"},
                             {"diffusion", "diffusion"}}));
  } else if (genre == "report" || genre == "dashboard") {
    en_ligne_sous_le_titre(blocs, champs, libelles, genre == "dashboard");
  } else if (genre == "contract") {
    en_contrat(blocs, cartouche, champs, libelles);
  }
  return {std::move(rendue), std::move(retires)};
}

}  // namespace orvalin::documents::domain
