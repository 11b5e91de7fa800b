// The classification of a user's request, without any model: a factual
// question goes to the web before the model can answer it from memory, a
// question alone asks for no deliverable, and a follow-up inherits what the
// previous question said and it leaves unsaid.

#include <algorithm>

#include "tools/domain/texte_de_fichier.hpp"
#include "tools/domain/web.hpp"

namespace orvalin::tools::domain {

namespace {

using commun::Motif;

// The most subject words a follow-up inherits.
constexpr std::size_t MOTS_DU_SUJET = 8;

const Motif& motif_des_noms() {
  static const Motif m(_NOM);
  return m;
}

const Motif& motif_des_noms_propres() {
  static const Motif m(_PROPRE);
  return m;
}

// A token that names a product by itself: a digit, or two capitals at its start.
const Motif& motif_de_produit() {
  static const Motif m("\\d|^[A-Z]{2,}");
  return m;
}

bool interrogative(const std::string& replie, const MotifsDeDemande& motifs) {
  return motifs.interrogatif->trouve_dans(replie) || replie.ends_with('?');
}

std::vector<std::string> jetons(std::string_view texte) {
  std::vector<std::string> sortie;
  for (const auto& c : motif_des_noms().toutes(texte)) sortie.emplace_back(texte.substr(c.debut, c.fin - c.debut));
  return sortie;
}

std::string sans_ponctuation_autour(std::string_view jeton) {
  static const Motif autour("^[.'’-]+|[.'’-]+$");
  return autour.remplacer(jeton, [](const auto&) { return std::string(); });
}

// The runs of ASCII letters of a flattened text (digits split words).
std::vector<std::string> lettres_a_plat(std::string_view texte) {
  std::vector<std::string> mots;
  std::string courant;
  for (const char c : _plat(texte)) {
    if (c >= 'a' && c <= 'z') {
      courant += c;
    } else if (!courant.empty()) {
      mots.push_back(std::move(courant));
      courant.clear();
    }
  }
  if (!courant.empty()) mots.push_back(std::move(courant));
  return mots;
}

// The file name without its last extension, as Python's splitext reads it:
// the dots a name begins with mark no extension (".bashrc").
std::string_view tige(std::string_view nom) {
  const auto premier = nom.find_first_not_of('.');
  if (premier == std::string_view::npos) return nom;
  const auto point = nom.rfind('.');
  return point > premier ? nom.substr(0, point) : nom;
}

void ajouter_sans_repetition(std::vector<std::string>& liste, std::string element) {
  if (std::find(liste.begin(), liste.end(), element) == liste.end()) liste.push_back(std::move(element));
}

}  // namespace

std::string _replie(std::string_view texte) {
  static const Motif blancs("\\s+");
  const std::string replie = blancs.remplacer(texte, [](const auto&) { return std::string(" "); });
  return std::string(sans_blancs_autour(replie));
}

bool question_de_fait(std::string_view texte, const MotifsDeDemande& motifs) {
  const std::string t = _replie(texte);
  const std::size_t longueur = caracteres(t);
  if (longueur < QUESTION_MIN || longueur > QUESTION_MAX || motifs.consigne->trouve_dans(t)) return false;
  if (motifs.sur_l_utilisateur->trouve_dans(t) || motifs.sur_l_agent->trouve_dans(t)) return false;
  if (motifs.article->trouve_dans(t) && !motifs.texte_officiel->trouve_dans(t)) return false;
  return interrogative(t, motifs) && motifs.fait->trouve_dans(t);
}

bool question_sans_livrable(std::string_view texte, const MotifsDeDemande& motifs) {
  const std::string t = _replie(texte);
  if (motifs.consigne->trouve_dans(t) || motifs.production->trouve_dans(t)) return false;
  return interrogative(t, motifs);
}

bool question_sur_ses_fichiers(std::string_view question, const std::vector<std::string>& chemins,
                               const std::set<std::string>& mots_vides) {
  std::set<std::string> vides;
  for (const auto& mot : mots_vides) vides.insert(_plat(mot));
  std::set<std::string> significatifs;
  for (auto& mot : lettres_a_plat(question))
    if (mot.size() >= MOT_DE_NOM_MIN && !vides.contains(mot)) significatifs.insert(std::move(mot));
  if (significatifs.empty()) return false;
  for (const auto& chemin : chemins)
    for (const auto& mot : lettres_a_plat(tige(nom_du_fichier(chemin))))
      if (significatifs.contains(mot)) return true;
  return false;
}

bool relance(std::string_view texte, const MotifsDeDemande& motifs) {
  return motifs.relance->trouve_dans(_replie(texte));
}

bool suite_d_une_question_de_fait(std::string_view question, std::string_view precedente, const DeFait& de_fait,
                                  const MotifsDeDemande& motifs) {
  if (sans_blancs_autour(precedente).empty() || !de_fait) return false;
  const std::string t = _replie(question);
  if (!motifs.relance->trouve_dans(t) || !t.ends_with('?')) return false;
  if (motifs.consigne->trouve_dans(t) || motifs.sur_l_utilisateur->trouve_dans(t)) return false;
  return de_fait(std::string(precedente));
}

std::string referent(std::string_view precedente, std::string_view question, const std::set<std::string>& mots_vides) {
  std::set<std::string> de_la_question;
  bool nomme_un_produit = false;
  for (const auto& jeton : jetons(question)) {
    de_la_question.insert(en_minuscules_unicode(jeton));
    if (motif_de_produit().trouve_dans(jeton)) nomme_un_produit = true;
  }
  const std::vector<std::string> anterieurs = jetons(precedente);
  // The first token is left out: a sentence's first word is capitalised anyway.
  std::vector<std::string> noms;
  for (std::size_t i = 1; i < anterieurs.size(); ++i)
    if (motif_des_noms_propres().trouve_dans(anterieurs[i])) noms.push_back(sans_ponctuation_autour(anterieurs[i]));

  std::vector<std::string> retenus;
  if (nomme_un_produit) {
    // The follow-up names its own product: it inherits what was asked, not the product.
    std::set<std::string> exclus;
    for (const auto& nom : noms)
      if (motif_de_produit().trouve_dans(nom)) exclus.insert(en_minuscules_unicode(nom));
    for (const auto& jeton : anterieurs) {
      const std::string cle = en_minuscules_unicode(sans_ponctuation_autour(jeton));
      if (caracteres(cle) <= 1 || mots_vides.contains(cle) || exclus.contains(cle) || de_la_question.contains(cle))
        continue;
      ajouter_sans_repetition(retenus, jeton);
    }
    if (retenus.size() > MOTS_DU_SUJET) retenus.resize(MOTS_DU_SUJET);
  } else {
    for (const auto& nom : noms)
      if (!de_la_question.contains(en_minuscules_unicode(nom))) ajouter_sans_repetition(retenus, nom);
  }
  return commun::joindre(retenus, " ");
}

}  // namespace orvalin::tools::domain
