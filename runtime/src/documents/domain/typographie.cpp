#include "documents/domain/typographie.hpp"

#include <algorithm>
#include <set>

#include "commun/commun.hpp"
#include "documents/domain/composition.hpp"
#include "documents/domain/textes_rendus.hpp"
#include "kernel/kernel.hpp"

namespace orvalin::documents::domain {

namespace {

// A numbered word followed at once by white space: the run of white space (\K).
const commun::Motif& apres_un_mot_numerote() {
  static const commun::Motif m(R"(\b(?:)" + commun::joindre(MOTS_DEVANT_UN_NUMERO, "|") + R"()\K\s+)");
  return m;
}
// An em or en dash with white space on both sides.
const commun::Motif& tiret_espace() {
  static const commun::Motif m(R"(\s+([—–])\s+)");
  return m;
}
// A word of one or two letters not glued to what comes before it, then white
// space and something that is not: the run of white space (\K).
const commun::Motif& apres_un_petit_mot() {
  static const commun::Motif m(R"((?<![\w'’-])[A-Za-z\x{C0}-\x{FF}]{1,2}\K\s+(?=\S))");
  return m;
}
const commun::Motif& entre_guillemets() {
  static const commun::Motif m("«[^»]*»");
  return m;
}
// Where a line may break between two groups: after a dash or a comma.
const commun::Motif& separateur_de_groupes() {
  static const commun::Motif m(R"([ \x{A0}][—–] |, )");
  return m;
}
const commun::Motif& mot() {
  static const commun::Motif m(R"([\w\x{C0}-\x{FF}]+)");
  return m;
}
const commun::Motif& blancs() {
  static const commun::Motif m(R"(\S+)");
  return m;
}
// `**`, a passage that neither begins nor ends with white space or an
// asterisk (the shortest that closes, line breaks included), `**`.
const commun::Motif& passage_gras() {
  static const commun::Motif m(R"((?s)\*\*([^\s*](?:.*?[^\s*])??)\*\*)");
  return m;
}
// A label of 2 to 40 characters at the very start, at most one space before
// the colon, then one space after it.
const commun::Motif& attaque() {
  static const commun::Motif m(R"(\A([^\s:*][^:*\r\n]{0,38}[^\s:*])[ \x{A0}\x{202F}]?:[ \x{A0}])");
  return m;
}

std::string liens_insecables(const commun::Motif& motif, std::string_view texte) {
  return motif.remplacer(texte, [](const commun::Correspondance&) { return std::string(INSECABLE); });
}

// Every ordinary space of the text made a no-break space.
std::string espaces_insecables(std::string_view texte) {
  std::string sortie;
  sortie.reserve(texte.size() + texte.size() / 4);
  for (const char c : texte) {
    if (c == ' ')
      sortie += INSECABLE;
    else
      sortie += c;
  }
  return sortie;
}

std::set<std::string> mots_de(std::string_view texte) {
  std::set<std::string> mots;
  for (const auto& c : mot().toutes(texte)) mots.insert(kernel::minuscules(texte.substr(c.debut, c.fin - c.debut)));
  return mots;
}

}  // namespace

std::string lier(std::string_view texte) {
  std::string t = liens_insecables(apres_un_mot_numerote(), texte);
  t = tiret_espace().remplacer(t, [&t](const commun::Correspondance& c) {
    const auto& [debut, fin] = *c.groupes.at(0);
    return std::string(INSECABLE) + t.substr(debut, fin - debut) + " ";
  });
  return liens_insecables(apres_un_petit_mot(), t);
}

std::string lier_les_groupes(std::string_view texte, const MesureDeTexte& mesure, double largeur_de_ligne) {
  const double tient = PART_D_UN_GROUPE * largeur_de_ligne;
  const auto groupe = [&](std::string_view morceau) {
    return mesure(morceau) <= tient ? espaces_insecables(morceau) : std::string(morceau);
  };
  std::string t = lier(texte);
  t = entre_guillemets().remplacer(
      t, [&](const commun::Correspondance& c) { return groupe(std::string_view(t).substr(c.debut, c.fin - c.debut)); });

  const std::string_view lie(t);
  std::string sortie;
  sortie.reserve(t.size() + t.size() / 4);
  std::size_t debut = 0;
  const auto morceau_jusqu_a = [&](std::size_t fin) {
    const std::string_view morceau = lie.substr(debut, fin - debut);
    sortie += sans_blancs_autour(morceau).empty() ? std::string(morceau) : groupe(morceau);
  };
  for (const auto& s : separateur_de_groupes().toutes(lie)) {
    morceau_jusqu_a(s.debut);
    sortie += lie.substr(s.debut, s.fin - s.debut);
    debut = s.fin;
  }
  morceau_jusqu_a(lie.size());
  return sortie;
}

double largeur_equilibree(const LignesALaLargeur& lignes, double largeur_de_ligne) {
  const std::size_t pleine = lignes(largeur_de_ligne);
  if (pleine <= 1) return largeur_de_ligne;
  double bas = 0.4 * largeur_de_ligne;
  double haut = largeur_de_ligne;
  for (int pas = 0; pas < 14; ++pas) {
    const double milieu = (bas + haut) / 2;
    if (lignes(milieu) > pleine)
      bas = milieu;
    else
      haut = milieu;
  }
  return haut;
}

std::string sous_titre_sans_redite(std::string_view titre, std::string_view sous_titre) {
  const std::set<std::string> du_titre = mots_de(titre);
  std::vector<std::string_view> gardes;
  std::size_t debut = 0;
  const auto groupe_jusqu_a = [&](std::size_t fin) {
    const std::string_view groupe = sans_blancs_autour(sous_titre.substr(debut, fin - debut));
    const std::set<std::string> mots = mots_de(groupe);
    if (std::any_of(mots.begin(), mots.end(), [&](const std::string& m) { return !du_titre.contains(m); }))
      gardes.push_back(groupe);
  };
  for (const auto& s : tiret_espace().toutes(sous_titre)) {
    groupe_jusqu_a(s.debut);
    debut = s.fin;
  }
  groupe_jusqu_a(sous_titre.size());
  return commun::joindre(gardes, " — ");
}

std::vector<Morceau> en_morceaux(std::string_view texte) {
  std::vector<Morceau> morceaux;
  std::size_t debut = 0;
  for (const auto& c : passage_gras().toutes(texte)) {
    if (c.debut > debut) morceaux.push_back({std::string(texte.substr(debut, c.debut - debut)), false});
    const auto& [d, f] = *c.groupes.at(0);
    morceaux.push_back({std::string(texte.substr(d, f - d)), true});
    debut = c.fin;
  }
  if (debut < texte.size() || morceaux.empty()) morceaux.push_back({std::string(texte.substr(debut)), false});
  return morceaux;
}

std::string attaque_en_gras(std::string_view texte) {
  if (texte.find("**") != std::string_view::npos) return std::string(texte);
  const auto c = attaque().premiere(texte);
  if (!c) return std::string(texte);
  const auto& [debut, fin] = *c->groupes.at(0);
  if (blancs().toutes(texte.substr(debut, fin - debut)).size() > MOTS_D_UNE_ATTAQUE) return std::string(texte);
  // The colon ends the match, before the one space that follows it.
  const std::size_t apres_les_deux_points = texte.rfind(':', c->fin - 1) + 1;
  std::string sortie = "**";
  sortie += texte.substr(0, apres_les_deux_points);
  sortie += "** ";
  sortie += texte.substr(c->fin);
  return sortie;
}

}  // namespace orvalin::documents::domain
