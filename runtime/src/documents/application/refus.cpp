/*
 * Judges the blocks of a document and answers with French sentences, an empty list meaning that
 * nothing is held against it. Numbers, years and chart values are compared with what the
 * conversation gave before the model first wrote them, which `SourcesDuFil` prepares from the
 * thread. Drawings and diagrams go through a `VerificationDesFigures` passed in by the caller. A
 * table whose numbers all hold also vouches for the charts that reuse its values. The clean-ups
 * take the composition by value and return the changed one, while the refusals leave it untouched.
 */
#include "documents/application/refus.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>

#include "commun/commun.hpp"
#include "documents/adapters/cadre_de_page.hpp"
#include "documents/adapters/images.hpp"
#include "documents/domain/donnees_affichees.hpp"
#include "knowledge/knowledge.hpp"
#include "tools/tools.hpp"

namespace orvalin::documents::application {

namespace {

namespace fs = std::filesystem;
using commun::Motif;
using domain::Bloc;
using domain::Composition;

// A number of a cell: grouped thousands (blank, no-break or narrow no-break
// space) or plain digits, with an optional decimal part.
constexpr std::string_view NOMBRE = "\\d{1,3}(?:[ \\x{00A0}\\x{202F}]\\d{3})+(?:[.,]\\d+)?|\\d+(?:[.,]\\d+)?";

// The grouped form stands first in the alternation so that « 12 500 » is read as one number and
// not as 12 and then 500. « 2024 120 » stays two numbers, because a group starts with at most
// three digits.
const Motif& motif_nombre() {
  static const Motif m{NOMBRE};
  return m;
}

// Group 0 of a match is the sign, unset when the number has none, and group 1 is the number;
// `signe_de` relies on that order. The parentheses around `NOMBRE` confine its alternation:
// without them the sign would belong to the first form only.
const Motif& motif_signe() {
  static const Motif m{"(?:([+\\x{2212}-])\\s*)?(" + std::string(NOMBRE) + ")"};
  return m;
}

// The word stems have no closing boundary, so « estimé » and « estimation » both match. The
// opening boundary applies to the words only, as the signs ≈ and ~ may stand right against a
// digit.
const Motif& motif_estimation() {
  static const Motif m{"(?i)[≈~]|\\b(?:estim|hypoth|prévision|prevision|approx|environ|forecast|assum)"};
  return m;
}

// The two lookarounds keep four digits from being cut out of a longer run: « 20245 » holds no
// year, « 2024-2026 » holds two.
const Motif& motif_annee() {
  static const Motif m{"(?<!\\d)\\d{4}(?!\\d)"};
  return m;
}

// `fin` is exclusive, as in the matches this is used with. The result is a view into `texte` and
// must not outlive it.
std::string_view extrait(std::string_view texte, std::size_t debut, std::size_t fin) {
  return texte.substr(debut, fin - debut);
}

// The value of a number as the cell writes it.
std::optional<double> valeur_ecrite(std::string_view surface) {
  std::string chiffres;
  for (std::size_t i = 0; i < surface.size(); ++i) {
    const char c = surface[i];
    // « 1 234,5 » becomes « 1234.5 », the form `from_chars` reads whatever the locale.
    if (c == ',')
      chiffres += '.';
    else if ((c >= '0' && c <= '9') || c == '.')
      chiffres += c;
    // blanks and the bytes of the no-break spaces are dropped
  }
  double v = 0;
  const auto [fin, erreur] = std::from_chars(chiffres.data(), chiffres.data() + chiffres.size(), v);
  // The whole text must be consumed: « 1.2.3 » stops at its second point and gives nothing, and so
  // does a text without digits.
  if (erreur != std::errc() || fin != chiffres.data() + chiffres.size()) return std::nullopt;
  return v;
}

bool estimation(std::string_view texte) { return motif_estimation().trouve_dans(texte); }

std::string remplir(std::string_view modele, std::string_view quoi, std::string_view nombres) {
  std::string texte(modele);
  for (const auto& [cle, valeur] : {std::pair{std::string_view("{quoi}"), quoi}, std::pair{std::string_view("{nombres}"), nombres}}) {
    // Only the first occurrence is replaced, and a template without the placeholder is left as it
    // is.
    const auto i = texte.find(cle);
    if (i != std::string::npos) texte.replace(i, cle.size(), valeur);
  }
  return texte;
}

std::string entre_guillemets(const std::vector<std::string>& textes, std::string_view separateur) {
  std::vector<std::string> cites;
  cites.reserve(textes.size());
  for (const auto& t : textes) cites.push_back("« " + t + " »");
  return commun::joindre(cites, separateur);
}

// True when the block stands, unchanged, in the previous composition.
bool repris(const Bloc& bloc, const std::optional<Composition>& avant) {
  // Blocks are compared whole and wherever they stand: one that only moved counts as unchanged,
  // while a retouched caption makes the block judged again. Without a previous composition no
  // block is exempt.
  return avant && std::find(avant->blocs.begin(), avant->blocs.end(), bloc) != avant->blocs.end();
}

std::string legende_courte(std::string_view legende) { return commun::tronquer_utf8(legende, 60); }

std::string absolu(const std::string& chemin) {
  std::error_code e;
  const fs::path p = fs::absolute(fs::path(chemin), e);
  // The normalisation works on the text alone, so the file need not exist and links are not
  // followed; « /a/b/../c.png » and « /a/c.png » give the same key. If the absolute path cannot be
  // had, the path as given is used.
  return (e ? fs::path(chemin) : p).lexically_normal().string();
}

// A file that does not open as an image. An image too large to decode opens:
// it is not dropped here, the renderer leaves it out and logs it.
bool illisible(const domain::Image& image) {
  const auto ouverte = adapters::ouvrir_image(fs::path(image.chemin));
  // Both tests look at the kind of error: a failure that `erreurs_d_image` does not recognise
  // leaves the image in place.
  return !ouverte.ok() && adapters::erreurs_d_image(ouverte.erreur()) &&
         !adapters::ImageTropGrande::est(ouverte.erreur());
}

// The thread's texts that do not come from the model; without a thread, the
// conversation's sources.
std::vector<std::string> textes_hors_modele_ou_sources(const kernel::ContexteOutil& contexte) {
  const kernel::Fil fil = contexte.fil();
  std::vector<std::string> textes;
  if (fil.empty()) {
    // Empty sources give an empty list rather than a list holding an empty text, since
    // `sans_rappels_absents_du_fil` takes an empty list to mean that there is nothing to judge
    // against.
    std::string sources = contexte.sources();
    if (!sources.empty()) textes.push_back(std::move(sources));
    return textes;
  }
  for (const auto& [du_modele, texte] : fil)
    if (!du_modele) textes.push_back(texte);
  return textes;
}

std::vector<std::string> cellules_de(const domain::Tableau& tableau) {
  std::vector<std::string> cellules;
  for (const auto& ligne : tableau.lignes) cellules.insert(cellules.end(), ligne.begin(), ligne.end());
  return cellules;
}

// The figure's refusal, the first that applies.
std::optional<std::string> refus_du_dessin(const domain::Dessin& dessin, const kernel::ContexteOutil& contexte,
                                           const VerificationDesFigures& figures) {
  const std::string nom = "dessin « " + legende_courte(dessin.legende) + " »";
  // The refusal by mode comes before any look at the drawing, then the defects of the SVG, then
  // its texts, and the call that reports a rendering error comes last, so a drawing already
  // refused is not passed to it.
  if (contexte.local)
    return nom +
           " : en local, aucun SVG écrit à la main (ADR 0116) ; donne un schéma en nœuds et liens (diagram), un "
           "graphique (chart) ou une image (create_image)";
  if (auto defaut = figures.defaut_du_svg(dessin.svg)) return nom + " : SVG refusé, " + *defaut;
  const auto faits = tools::faits_absents_du_fil(commun::joindre(figures.textes_du_svg(dessin.svg), "\n"), contexte);
  if (!faits.empty()) return nom + " : " + entre_guillemets(faits, ", ") + " absent(s) des sources. Retire-le";
  if (auto erreur = figures.erreur_du_dessin(dessin, contexte)) return nom + " : SVG non rendu (" + *erreur + ")";
  return std::nullopt;
}

std::optional<std::string> refus_du_schema(const domain::Schema& schema, const kernel::ContexteOutil& contexte,
                                           const domain::Theme& theme, double largeur,
                                           const VerificationDesFigures& figures) {
  const std::string nom = "schéma « " + legende_courte(schema.legende) + " »";
  // Only the Mermaid field is refused here; a diagram given as nodes and links goes on to the
  // checks below.
  if (contexte.local && !schema.mermaid.empty())
    return nom +
           " : en local, donne le schéma en nœuds (nodes) et liens (links), sans le champ mermaid ; le code écrit "
           "le Mermaid et le met en page";
  // The code and the labels are checked together, whichever form the diagram was given in; an
  // empty `mermaid` only adds an empty line.
  std::vector<std::string> textes{schema.mermaid};
  for (const auto& n : schema.noeuds) textes.push_back(n.libelle);
  for (const auto& l : schema.liens) textes.push_back(l.libelle);
  const auto faits = tools::faits_absents_du_fil(commun::joindre(textes, "\n"), contexte);
  if (!faits.empty())
    return nom + " : " + entre_guillemets(faits, ", ") +
           " absent(s) de la demande, des fichiers lus et du Profil. Retire-le, ou demande-le à l'utilisateur";
  const RenduVerifie rendu = figures.rendu_du_schema(schema, theme, largeur, contexte);
  if (rendu.erreur) {
    // The advice depends on the form given: code written by hand can be corrected, whereas a
    // failure on nodes and links leads to another kind of block.
    if (!schema.mermaid.empty())
      return nom + " : Mermaid refuse ce code (" + commun::tronquer_utf8(*rendu.erreur, 300) +
             "). Corrige-le, ou donne nodes et links";
    return nom + " : " + *rendu.erreur + ". Remplace-le par une liste ou un tableau";
  }
  // Looked at only once the rendering has succeeded.
  if (!rendu.lisible)
    return nom +
           " : trop grand pour rester lisible une fois posé dans la page (texte sous 7 pt). Scinde-le en deux "
           "schémas, ou raccourcis les libellés";
  return std::nullopt;
}

// The thread read once for every value the blocks are judged on. A value's
// sources are, without a thread, the conversation's sources; otherwise the
// thread's texts not from the model up to the first model text that wrote the
// value (all of them when none did). Those texts are joined once: the sources
// before each model text are a prefix of that one text.
class SourcesDuFil {
 public:
  // One walk builds both members: a model text records how long the sources are at that point, any
  // other text is appended. With the thread « abc » (user), a model text, then « de » (user),
  // `sources_` is « abc\nde » and the model text holds 3, so its prefix is « abc ».
  explicit SourcesDuFil(const kernel::ContexteOutil& contexte) : fil_(contexte.fil()) {
    modele_.reserve(fil_.size());
    if (fil_.empty()) {
      sources_ = contexte.sources();
      return;
    }
    bool premier = true;
    for (const auto& [du_modele, texte] : fil_) {
      if (du_modele) {
        modele_.push_back(ModeleEcrit{&texte, sources_.size()});
        continue;
      }
      // A flag rather than a test of `sources_` for emptiness: a first text that is empty still
      // gets its line break before the next one.
      if (!premier) sources_ += '\n';
      sources_ += texte;
      premier = false;
    }
  }

  // A copy would carry pointers into the other object's `fil_`, hence neither copy nor assignment.
  SourcesDuFil(const SourcesDuFil&) = delete;
  SourcesDuFil& operator=(const SourcesDuFil&) = delete;

  // The sources before the first model text for which `ecrit` holds.
  std::string_view avant(const std::function<bool(std::string_view)>& ecrit) const {
    // `modele_` follows the thread, so the first hit is the earliest model text. The view returned
    // points into `sources_` and is valid only as long as this object.
    for (const auto& m : modele_)
      if (ecrit(*m.texte)) return prefixe(m.sources_avant);
    return sources_;
  }

  // The numbers (as `nombres_sans_source` writes them) that no source before
  // the model first wrote them gives. All of them are looked for together in
  // each text, so that the thread is read once for a whole document.
  std::set<std::string> nombres_absents(const std::vector<std::string>& nombres) const {
    std::set<std::string> absents;
    if (nombres.empty()) return absents;
    // When the joined numbers do not read back as the same list, for instance because two of them
    // are equal, each is judged alone; this costs one pass over the thread per number.
    if (!lus_ensemble(nombres)) {
      for (const auto& nombre : nombres) {
        // `nombres_sans_source` returns what the text lacks, so an empty answer means that the
        // text holds the number.
        const auto ecrit = [&nombre](std::string_view texte) { return kernel::nombres_sans_source(nombre, texte).empty(); };
        if (!kernel::nombres_sans_source(nombre, avant(ecrit)).empty()) absents.insert(nombre);
      }
      return absents;
    }
    // The callback turns the list of missing numbers into one flag per remaining number, in the
    // same order, which is what `repartir` expects.
    const auto par_sources = repartir(nombres, [](const std::vector<std::string>& restants, std::string_view texte) {
      const auto sans = kernel::nombres_sans_source(commun::joindre(restants, "\n"), texte);
      const std::set<std::string> non_ecrits(sans.begin(), sans.end());
      std::vector<bool> ecrits;
      ecrits.reserve(restants.size());
      for (const auto& n : restants) ecrits.push_back(!non_ecrits.contains(n));
      return ecrits;
    });
    // Each group is read once against its own prefix, and what is still missing there has no
    // source. A number the user gives only after the model wrote it therefore counts as absent.
    for (const auto& [fin, groupe] : par_sources)
      for (auto& n : kernel::nombres_sans_source(commun::joindre(groupe, "\n"), prefixe(fin)))
        absents.insert(std::move(n));
    return absents;
  }

  // The chart values that no source before the model first wrote them gives.
  std::set<double> valeurs_absentes(const std::vector<double>& valeurs) const {
    // The values must be finite, as a NaN has no place in an ordered set; the caller filters them.
    std::set<double> absentes;
    // The same test serves twice: on model texts to place each value, then on the prefix of its
    // group to judge it.
    const auto sourcees = [](const std::vector<double>& restantes, std::string_view texte) {
      std::vector<bool> oui;
      oui.reserve(restantes.size());
      for (double v : restantes) oui.push_back(kernel::valeur_sourcee(v, texte));
      return oui;
    };
    for (const auto& [fin, groupe] : repartir(valeurs, sourcees)) {
      const auto dans_les_sources = sourcees(groupe, prefixe(fin));
      for (std::size_t i = 0; i < groupe.size(); ++i)
        if (!dans_les_sources[i]) absentes.insert(groupe[i]);
    }
    return absentes;
  }

 private:
  struct ModeleEcrit {
    const std::string* texte;  // in `fil_`
    std::size_t sources_avant;  // length of the joined sources before it
  };

  std::string_view prefixe(std::size_t fin) const { return std::string_view(sources_).substr(0, fin); }

  // The values grouped by the sources they are judged against (the length of
  // that prefix of the joined sources). `ecrits` tells, for the values still
  // unplaced, which ones a model text wrote.
  template <typename T, typename Ecrits>
  std::map<std::size_t, std::vector<T>> repartir(const std::vector<T>& valeurs, Ecrits&& ecrits) const {
    std::map<std::size_t, std::vector<T>> groupes;
    std::vector<T> restantes = valeurs;
    // A value leaves `restantes` with the first model text that wrote it, so later texts that
    // repeat it cannot widen its sources.
    for (const auto& m : modele_) {
      if (restantes.empty()) break;
      // Must hold one flag per value of `restantes`, in the same order, since the loop below reads
      // both by the same index.
      const std::vector<bool> ecrites = ecrits(restantes, *m.texte);
      std::vector<T> suivantes;
      for (std::size_t i = 0; i < restantes.size(); ++i)
        (ecrites[i] ? groupes[m.sources_avant] : suivantes).push_back(restantes[i]);
      restantes = std::move(suivantes);
    }
    if (!restantes.empty()) {
      // This key may already exist: when no source follows the last model text, its prefix is the
      // whole text. The values are therefore appended to the group instead of replacing it.
      auto& tous = groupes[sources_.size()];
      tous.insert(tous.end(), restantes.begin(), restantes.end());
    }
    return groupes;
  }

  // Whether the numbers, joined by line breaks, read back as themselves: then
  // each is judged in the joined text as it would be alone (a line break ends
  // a number, and each number's reading depends on its own text only).
  static bool lus_ensemble(const std::vector<std::string>& nombres) {
    // Against an empty text `nombres_sans_source` returns the numbers it reads in its first
    // argument, and the comparison covers their writing, their count and their order.
    return kernel::nombres_sans_source(commun::joindre(nombres, "\n"), "") == nombres;
  }

  kernel::Fil fil_;
  std::string sources_;
  // Points to strings held by `fil_`, which must not change after construction.
  std::vector<ModeleEcrit> modele_;
};

// The significant numbers of a table, distinct and in order, that the table
// does not compute itself: the ones its sources must give.
std::vector<std::string> a_sourcer(const domain::Tableau& tableau) {
  // One heading that announces an estimate exempts the whole table, other columns included.
  if (std::any_of(tableau.colonnes.begin(), tableau.colonnes.end(), [](const auto& c) { return estimation(c); }))
    return {};
  // Kept by written form, not by cell: once a number is found to be computed in one cell, the same
  // writing is exempt wherever it stands in the table.
  std::set<std::string> calcules;
  for (std::size_t i = 0; i < tableau.lignes.size(); ++i) {
    const auto& ligne = tableau.lignes[i];
    const bool estimee = std::any_of(ligne.begin(), ligne.end(), [](const auto& c) { return estimation(c); });
    for (std::size_t j = 0; j < ligne.size(); ++j)
      for (const auto& surface : kernel::nombres_sans_source(ligne[j], "")) {
        // A cell marked as an estimate, such as « ~ 40 », exempts the other numbers of its row
        // too, and no computation is tried on them.
        if (estimee) {
          calcules.insert(surface);
          continue;
        }
        const auto valeurs = nombres_de(surface);
        if (!valeurs.empty() && calcule_dans_la_ligne(valeurs.front(), tableau, i, j)) calcules.insert(surface);
      }
  }
  std::vector<std::string> nombres;
  // Read again over all the cells at once, which gives the order of the table, row by row; the
  // computed numbers are then left out.
  for (auto& surface : kernel::nombres_sans_source(commun::joindre(cellules_de(tableau), "\n"), ""))
    if (!calcules.contains(surface)) nombres.push_back(std::move(surface));
  return nombres;
}

// Filters the list instead of returning the set, so the refusal shows the numbers in document
// order and not sorted as text.
std::vector<std::string> seulement(const std::vector<std::string>& nombres, const std::set<std::string>& absents) {
  std::vector<std::string> sortie;
  for (const auto& n : nombres)
    if (absents.contains(n)) sortie.push_back(n);
  return sortie;
}

template <typename T>
void ajouter_distinct(std::vector<T>& liste, T valeur) {
  // The order of first appearance is kept, and that is the order the refusals print.
  if (std::find(liste.begin(), liste.end(), valeur) == liste.end()) liste.push_back(std::move(valeur));
}

}  // namespace

// --- Figures not yet checked -------------------------------------------------

std::optional<std::string> FiguresNonVerifiees::defaut_du_svg(std::string_view) const { return std::nullopt; }

std::vector<std::string> FiguresNonVerifiees::textes_du_svg(std::string_view svg) const {
  std::vector<std::string> textes;
  const std::string texte = tools::texte_du_html(svg);
  std::size_t debut = 0;
  // The bound is inclusive because `debut` equals the size after a final line break. The last line
  // has no break, so its end is the size, and the next start passes the bound. « Nord\n\nSud »
  // gives « Nord » and « Sud ».
  while (debut <= texte.size()) {
    const std::size_t fin = std::min(texte.find('\n', debut), texte.size());
    const auto ligne = domain::sans_blancs_autour(extrait(texte, debut, fin));
    if (!ligne.empty()) textes.emplace_back(ligne);
    debut = fin + 1;
  }
  return textes;
}

std::optional<std::string> FiguresNonVerifiees::erreur_du_dessin(const domain::Dessin&,
                                                                  const kernel::ContexteOutil&) const {
  return std::nullopt;
}

RenduVerifie FiguresNonVerifiees::rendu_du_schema(const domain::Schema&, const domain::Theme&, double,
                                                  const kernel::ContexteOutil&) const {
  return {};
}

// --- What the rules are built from -------------------------------------------


std::string plie(std::string_view texte) {
  static const Motif ponctuation{"[^\\w\\s]"};
  static const Motif blancs{"\\s+"};
  const auto blanc = [](const commun::Correspondance&) { return std::string(" "); };
  // The order matters: punctuation becomes blanks first, then runs of blanks shrink to one, then
  // the ends are trimmed. « lot 3 : prix (ht) » becomes « lot 3 prix ht », so two texts that
  // differ only in punctuation compare equal.
  const std::string replie = blancs.remplacer(ponctuation.remplacer(knowledge::sans_accents(texte), blanc), blanc);
  return std::string(domain::sans_blancs_autour(replie));
}

// Signs are not read: « 2 x 1 250,50 » gives 2 and 1250.5, and « -5 » gives 5. `signe_de` is the
// one that keeps the sign.
std::vector<double> nombres_de(std::string_view cellule) {
  std::vector<double> valeurs;
  for (const auto& c : motif_nombre().toutes(cellule))
    if (auto v = valeur_ecrite(extrait(cellule, c.debut, c.fin))) valeurs.push_back(*v);
  return valeurs;
}

// Reads the first number of the cell only, so « − 3,5 % (12) » gives -3.5.
std::optional<double> signe_de(std::string_view cellule) {
  const auto c = motif_signe().premiere(cellule);
  if (!c) return std::nullopt;
  // Group 1 is not optional in the pattern, so it is set whenever there is a match; group 0 is
  // tested before use.
  const auto& [debut, fin] = *c->groupes[1];
  auto v = valeur_ecrite(extrait(cellule, debut, fin));
  if (!v) return std::nullopt;
  // The pattern admits three signs, so anything other than « + » is one of the two minus signs; a
  // number without a sign stays positive.
  if (c->groupes[0] && extrait(cellule, c->groupes[0]->first, c->groupes[0]->second) != "+") *v = -*v;
  return v;
}

// Tells whether the row or the column explains the number, trying a product, then a column total,
// then a difference. `ligne` and `colonne` must name an existing cell: both are read with `at`,
// which throws otherwise.
bool calcule_dans_la_ligne(double valeur, const domain::Tableau& tableau, std::size_t ligne, std::size_t colonne) {
  const auto& cellules = tableau.lignes.at(ligne);
  // A product of two numbers of another cell of the row.
  for (std::size_t j = 0; j < cellules.size(); ++j) {
    // The cell under test is left out, so a number never justifies itself.
    if (j == colonne) continue;
    const auto n = nombres_de(cellules[j]);
    // « 12 x 85 € » explains 1 020. The pairs start at `a + 1`, so a number is not multiplied by
    // itself, and the tolerance of 0.5 accepts a product rounded to the unit.
    for (std::size_t a = 0; a < n.size(); ++a)
      for (std::size_t b = a + 1; b < n.size(); ++b)
        if (std::abs(n[a] * n[b] - valeur) <= 0.5) return true;
  }
  // The sum of the column above the last row.
  if (tableau.lignes.size() >= 3 && ligne + 1 == tableau.lignes.size()) {
    double somme = 0;
    bool complete = true;
    // Cells of 100 and 250 explain a last row of 350. One cell without a number, a heading for
    // instance, rules the sum out, whereas a row too short to reach the column is passed over.
    // Only the first number of each cell is added.
    for (std::size_t i = 0; i < ligne && complete; ++i) {
      if (colonne >= tableau.lignes[i].size()) continue;
      const auto n = nombres_de(tableau.lignes[i][colonne]);
      if (n.empty())
        complete = false;
      else
        somme += n.front();
    }
    if (complete && std::abs(somme - valeur) <= 0.5) return true;
  }
  // A difference of two signed numbers of the row, at the precision the cell is written to.
  static const Motif decimales{"[.,](\\d+)"};
  // The tolerance follows the decimals written in the tested cell: « 5,7 » has one, which gives
  // 0.1, and a whole number keeps 1.
  double pas = 1;
  if (const auto d = decimales.premiere(cellules.at(colonne)))
    pas = std::pow(10.0, -static_cast<double>(d->groupes[0]->second - d->groupes[0]->first));
  std::vector<double> signes;
  for (std::size_t j = 0; j < cellules.size(); ++j)
    if (j != colonne)
      if (auto s = signe_de(cellules[j])) signes.push_back(*s);
  // « +4,5 % » and « −1,2 % » explain 5,7. The absolute value makes the order of the two cells
  // irrelevant, and the tiny addition absorbs binary rounding right at the limit.
  for (std::size_t a = 0; a < signes.size(); ++a)
    for (std::size_t b = a + 1; b < signes.size(); ++b)
      if (std::abs(std::abs(signes[a] - signes[b]) - valeur) <= pas + 0.000000001) return true;
  return false;
}

std::vector<std::string> absents_du_tableau(const domain::Tableau& tableau, const kernel::ContexteOutil& contexte) {
  const auto nombres = a_sourcer(tableau);
  // The thread is read for this one table; `nombres_sans_source_des_blocs` shares a single reading
  // between all of its blocks.
  return seulement(nombres, SourcesDuFil(contexte).nombres_absents(nombres));
}

bool annee_lue(std::string_view annee, std::string_view texte) {
  // Each occurrence is tried until one stands free of digits: in « 12024 puis 2024 » the first is
  // rejected and the second accepted. This is the boundary that `motif_annee` sets, so extraction
  // and search agree on what a year is.
  for (std::size_t i = texte.find(annee); i != std::string_view::npos; i = texte.find(annee, i + 1)) {
    const bool chiffre_avant = i > 0 && texte[i - 1] >= '0' && texte[i - 1] <= '9';
    const std::size_t apres = i + annee.size();
    const bool chiffre_apres = apres < texte.size() && texte[apres] >= '0' && texte[apres] <= '9';
    if (!chiffre_avant && !chiffre_apres) return true;
  }
  return false;
}

// --- Clean-ups ---------------------------------------------------------------

std::pair<Composition, std::vector<std::string>> sans_images_illisibles(Composition composition) {
  std::vector<std::string> chemins;
  // The predicate also records the path, which works because `erase_if` tests each block exactly
  // once. An image repeated in the document gives its path as many times.
  std::erase_if(composition.blocs, [&chemins](const Bloc& bloc) {
    const auto* image = std::get_if<domain::Image>(&bloc);
    if (image == nullptr || !illisible(*image)) return false;
    chemins.push_back(image->chemin);
    return true;
  });
  return {std::move(composition), std::move(chemins)};
}

// Applies the same test as `sans_images_illisibles` but leaves the composition as it is.
std::vector<std::string> images_illisibles(const Composition& composition) {
  std::vector<std::string> chemins;
  for (const auto& bloc : composition.blocs)
    if (const auto* image = std::get_if<domain::Image>(&bloc); image != nullptr && illisible(*image))
      chemins.push_back(image->chemin);
  return chemins;
}

std::string rapport_des_images_tombees(const std::vector<std::string>& chemins,
                                       const std::function<bool(const std::string&)>& lisible) {
  std::vector<std::string> phrases{"Image introuvable ou illisible, bloc retiré du document : " +
                                   commun::joindre(chemins, ", ") + "."};
  std::vector<std::string> dossiers;
  // Several lost images of one folder lead to a single listing of it.
  for (const auto& chemin : chemins) ajouter_distinct(dossiers, fs::path(chemin).parent_path().string());
  for (const auto& dossier : dossiers) {
    std::error_code e;
    // A folder that `lisible` turns down is passed over in silence, so the names of its files do
    // not reach the message.
    if (dossier.empty() || !fs::is_directory(dossier, e) || !lisible(dossier)) continue;
    std::vector<std::string> noms;
    // Opening and advancing both report through `e` instead of throwing; an error ends the loop
    // and the names found so far are kept.
    for (fs::directory_iterator it(dossier, e), fin; !e && it != fin; it.increment(e)) {
      std::string suffixe = it->path().extension().string();
      // The parameter is an `unsigned char` because `tolower` is undefined for negative values,
      // which a plain `char` can hold. « .PNG » is thus accepted like « .png ».
      std::transform(suffixe.begin(), suffixe.end(), suffixe.begin(), [](unsigned char c) { return std::tolower(c); });
      if (suffixe == ".png" || suffixe == ".jpg" || suffixe == ".jpeg" || suffixe == ".svg")
        noms.push_back(it->path().filename().string());
    }
    // Sorted before the cut, so the names kept do not depend on the order in which the system
    // lists the folder.
    std::sort(noms.begin(), noms.end());
    if (noms.size() > IMAGES_PROPOSEES) noms.resize(IMAGES_PROPOSEES);
    phrases.push_back("Images de " + dossier + " : " + (noms.empty() ? std::string("aucune") : commun::joindre(noms, ", ")) +
                      ".");
  }
  phrases.emplace_back("Pour la remettre : le bon chemin, par edit_document (insert_block).");
  return commun::joindre(phrases, " ");
}

std::pair<Composition, std::vector<std::string>> sans_rappels_absents_du_fil(Composition composition,
                                                                              const kernel::ContexteOutil& contexte) {
  std::vector<std::string> effaces;
  const auto textes = textes_hors_modele_ou_sources(contexte);
  // Nothing to judge against (a change asked outside a run): every reminder stays.
  if (textes.empty()) return {std::move(composition), std::move(effaces)};
  // The texts are folded once, ahead of the loop, rather than again for each heading.
  std::vector<std::string> plies;
  plies.reserve(textes.size());
  for (const auto& t : textes) plies.push_back(plie(t));
  for (auto& bloc : composition.blocs) {
    auto* titre = std::get_if<domain::Titre>(&bloc);
    if (titre == nullptr || titre->rappel.empty()) continue;
    // Both sides are folded, so a reminder quoted with other punctuation is still found. One made
    // of punctuation alone folds to nothing, is found in any text and stays.
    const std::string rappel = plie(titre->rappel);
    if (std::any_of(plies.begin(), plies.end(), [&rappel](const auto& p) { return p.find(rappel) != std::string::npos; }))
      continue;
    effaces.push_back(std::move(titre->rappel));
    // The moved string is left in an unspecified state; clearing it is what makes the reminder
    // empty.
    titre->rappel.clear();
  }
  return {std::move(composition), std::move(effaces)};
}

Composition sans_premier_titre_redit(Composition composition) {
  if (composition.blocs.empty()) return composition;
  const auto* titre = std::get_if<domain::Titre>(&composition.blocs.front());
  if (titre == nullptr) return composition;
  const std::string texte = plie(titre->texte);
  // With the title « Rapport annuel 2024 », a first heading « Rapport annuel » is dropped, while a
  // heading longer than the title stays. The test for emptiness is needed because every text
  // starts with an empty one, so a heading of punctuation alone would be removed.
  if (!texte.empty() && plie(composition.titre).starts_with(texte)) composition.blocs.erase(composition.blocs.begin());
  return composition;
}

// --- Refusals ----------------------------------------------------------------

std::vector<std::string> refus_d_images(const Composition& composition) {
  // Two independent checks, each giving at most one sentence that names its images; an image may
  // appear in both.
  std::vector<std::string> sans_legende;
  std::vector<std::string> vus;
  std::vector<std::string> repetees;
  for (const auto& bloc : composition.blocs) {
    const auto* image = std::get_if<domain::Image>(&bloc);
    if (image == nullptr) continue;
    const std::string nom = fs::path(image->chemin).filename().string();
    // The length is taken after trimming, so a caption of blanks counts as none.
    if (commun::longueur_utf8(domain::sans_blancs_autour(image->legende)) < LEGENDE_MIN) sans_legende.push_back(nom);
    // The comparison uses the full path, so two spellings of one file are caught and two files of
    // the same name in different folders are not confused; the messages show the short name.
    const std::string cle = absolu(image->chemin);
    if (std::find(vus.begin(), vus.end(), cle) != vus.end())
      ajouter_distinct(repetees, nom);
    else
      vus.push_back(cle);
  }
  std::vector<std::string> refus;
  if (!sans_legende.empty())
    refus.push_back("image sans légende : " + commun::joindre(sans_legende, ", ") +
                    ". Chaque image porte une légende qui dit ce qu'elle montre et ce qu'elle prouve pour la section "
                    "(le numéro « Figure N » est posé par le système)");
  if (!repetees.empty()) {
    std::sort(repetees.begin(), repetees.end());
    refus.push_back("une image ne figure qu'une seule fois dans un document : " + commun::joindre(repetees, ", "));
  }
  return refus;
}

std::vector<std::string> refus_des_figures(const Composition& composition, const kernel::ContexteOutil& contexte,
                                           const std::optional<Composition>& avant, const domain::Theme& theme,
                                           const VerificationDesFigures& figures) {
  std::vector<std::string> refus;
  // Computed at the first diagram to be judged and reused for the next ones, so a document without
  // diagrams never asks for it.
  std::optional<double> largeur;
  for (const auto& bloc : composition.blocs) {
    // A block accepted earlier is not refused now merely because the thread or the mode has
    // changed.
    if (repris(bloc, avant)) continue;
    std::optional<std::string> raison;
    if (const auto* dessin = std::get_if<domain::Dessin>(&bloc)) {
      raison = refus_du_dessin(*dessin, contexte, figures);
    } else if (const auto* schema = std::get_if<domain::Schema>(&bloc)) {
      if (!largeur) largeur = adapters::largeur_utile(theme);
      raison = refus_du_schema(*schema, contexte, theme, *largeur, figures);
    }
    if (raison) refus.push_back(std::move(*raison));
  }
  return refus;
}

std::vector<std::string> nombres_sans_source_des_blocs(const Composition& composition,
                                                       const kernel::ContexteOutil& contexte,
                                                       const std::optional<Composition>& avant) {
  const SourcesDuFil sources(contexte);
  // Every table is judged, so that a chart may rest on a fully sourced one;
  // the numbers of all the tables are looked for in one reading of the thread.
  std::vector<std::vector<std::string>> absents(composition.blocs.size());
  {
    std::vector<std::string> a_juger;
    std::set<std::string> vus;
    for (std::size_t i = 0; i < composition.blocs.size(); ++i)
      if (const auto* tableau = std::get_if<domain::Tableau>(&composition.blocs[i])) {
        // Holds at first every number the table must source; the loop after the reading narrows it
        // to the ones found missing.
        absents[i] = a_sourcer(*tableau);
        for (const auto& n : absents[i])
          if (vus.insert(n).second) a_juger.push_back(n);
      }
    const auto sans_source = sources.nombres_absents(a_juger);
    for (auto& nombres : absents) nombres = seulement(nombres, sans_source);
  }
  std::vector<double> valeurs_des_tableaux;
  for (std::size_t i = 0; i < composition.blocs.size(); ++i) {
    const auto* tableau = std::get_if<domain::Tableau>(&composition.blocs[i]);
    // Only a table with nothing missing lends its values; one doubtful number withdraws the whole
    // table as support for the charts.
    if (tableau == nullptr || !absents[i].empty()) continue;
    for (const auto& cellule : cellules_de(*tableau))
      for (double v : nombres_de(cellule)) valeurs_des_tableaux.push_back(v);
  }
  std::sort(valeurs_des_tableaux.begin(), valeurs_des_tableaux.end());
  // Needs the sorted list: the search starts just below `v` and stops just above it, so values
  // that differ only by binary rounding are taken as equal.
  const auto dans_un_tableau = [&valeurs_des_tableaux](double v) {
    for (auto it = std::lower_bound(valeurs_des_tableaux.begin(), valeurs_des_tableaux.end(), v - 1e-9);
         it != valeurs_des_tableaux.end() && *it <= v + 1e-9; ++it)
      if (std::abs(*it - v) < 1e-9) return true;
    return false;
  };

  // The charts' values outside the tables, judged together.
  std::vector<double> valeurs_a_juger;
  // Values that are not finite are left out, because a NaN would break the sort below; the second
  // loop refuses them directly.
  for (const auto& bloc : composition.blocs) {
    const auto* graphique = std::get_if<domain::Graphique>(&bloc);
    if (graphique == nullptr || repris(bloc, avant)) continue;
    for (const auto& serie : graphique->series)
      for (double v : serie.valeurs)
        if (std::isfinite(v) && !dans_un_tableau(v)) valeurs_a_juger.push_back(v);
  }
  // `unique` removes only neighbours, hence the sort before it.
  std::sort(valeurs_a_juger.begin(), valeurs_a_juger.end());
  valeurs_a_juger.erase(std::unique(valeurs_a_juger.begin(), valeurs_a_juger.end()), valeurs_a_juger.end());
  const std::set<double> valeurs_absentes = sources.valeurs_absentes(valeurs_a_juger);

  std::vector<std::string> refus;
  // The judging is done, and this loop writes the refusals in document order, at most one for each
  // block.
  for (std::size_t i = 0; i < composition.blocs.size(); ++i) {
    const Bloc& bloc = composition.blocs[i];
    if (repris(bloc, avant)) continue;
    if (const auto* graphique = std::get_if<domain::Graphique>(&bloc)) {
      std::vector<double> valeurs;
      for (const auto& serie : graphique->series)
        for (double v : serie.valeurs) ajouter_distinct(valeurs, v);
      std::vector<std::string> manquants;
      // A value that is not finite was never judged, so it is reported here without a lookup.
      for (double v : valeurs)
        if (!dans_un_tableau(v) && (!std::isfinite(v) || valeurs_absentes.contains(v)))
          manquants.push_back(domain::nombre_fr(v));
      if (!manquants.empty())
        refus.push_back(remplir(SANS_SOURCE_GRAPHIQUE, legende_courte(graphique->legende), commun::joindre(manquants, ", ")));
    } else if (const auto* frise = std::get_if<domain::Frise>(&bloc)) {
      std::vector<std::string> dates;
      for (const auto& e : frise->evenements) dates.push_back(e.date);
      // Joined by a blank so that the digits of two neighbouring dates do not run together, which
      // would hide both years from the pattern.
      const std::string texte = commun::joindre(dates, " ");
      std::vector<std::string> annees;
      for (const auto& c : motif_annee().toutes(texte)) ajouter_distinct(annees, std::string(extrait(texte, c.debut, c.fin)));
      std::vector<std::string> manquantes;
      // Years are judged one at a time: the first model text that holds the year limits its
      // sources, and a year that no model text holds is judged on all of them.
      for (const auto& annee : annees) {
        const auto ecrit = [&annee](std::string_view t) { return annee_lue(annee, t); };
        if (!annee_lue(annee, sources.avant(ecrit))) manquantes.push_back(annee);
      }
      if (!manquantes.empty())
        refus.push_back(remplir(SANS_SOURCE_FRISE, legende_courte(frise->legende), commun::joindre(manquantes, ", ")));
    } else if (const auto* tableau = std::get_if<domain::Tableau>(&bloc); tableau != nullptr && !absents[i].empty()) {
      // The column headings, cut short, identify the table in the message.
      refus.push_back(remplir(SANS_SOURCE_TABLEAU, commun::tronquer_utf8(commun::joindre(tableau->colonnes, " | "), 60),
                              commun::joindre(absents[i], ", ")));
    }
  }
  return refus;
}

// --- Further defects -----------------------------------------------------------

std::vector<std::string> sans_source(const Composition& composition) {
  std::vector<std::string> defauts;
  int numero = 0;
  bool sans_titre = false;
  bool sans_source_de_donnees = false;
  for (const auto& bloc : composition.blocs) {
    if (domain::est_une_figure(bloc)) {
      // Each figure is counted, including those not asked for a source, so the number in the
      // message is the figure's rank in the document.
      ++numero;
      // Unset means that this kind of figure is not asked for a source; set but blank means that
      // one is due. Only charts and Gantt diagrams set it.
      std::optional<std::string_view> source;
      if (const auto* g = std::get_if<domain::Graphique>(&bloc)) source = g->source;
      if (const auto* g = std::get_if<domain::Gantt>(&bloc)) source = g->source;
      if (source && domain::sans_blancs_autour(*source).empty())
        defauts.push_back("Figure " + std::to_string(numero) +
                          " sans source : dis d'où viennent ses chiffres (source : la pièce comme un lecteur la nomme, "
                          "la page), jamais le nom du fichier.");
    }
    if (const auto* t = std::get_if<domain::Tableau>(&bloc); t != nullptr && t->lignes.size() >= LIGNES_D_UN_TABLEAU_DE_DONNEES) {
      // Flags rather than sentences: however many tables lack a title or a source, each defect is
      // reported once. Tables below the row threshold are not asked for either.
      sans_titre = sans_titre || domain::sans_blancs_autour(t->titre).empty();
      sans_source_de_donnees = sans_source_de_donnees || domain::sans_blancs_autour(t->source).empty();
    }
  }
  if (sans_titre)
    defauts.emplace_back("Tableau sans titre : donne-lui un caption (« Tableau N — » est ajouté par le code).");
  if (sans_source_de_donnees)
    defauts.emplace_back("Tableau sans source : dis d'où viennent ses données (source), jamais le nom du fichier.");
  return defauts;
}

std::vector<std::string> defauts_du_genre(const Composition& composition, const domain::StyleDocument& style,
                                          const ChampsManquants& champs_manquants) {
  std::vector<std::string> defauts;
  // Without a genre there is nothing to hold the document to, and `champs_manquants` is not
  // called.
  if (style.genre.empty()) return defauts;
  if (const auto champs = champs_manquants(style.genre, style.cartouche); !champs.empty())
    defauts.push_back("Cartouche incomplet pour le genre " + style.genre + " : " + commun::joindre(champs, ", ") +
                      " (masthead). Remplis-les d'après le dossier, la demande ou le Profil (l'émetteur d'une note : "
                      "l'organisation ou le service de l'utilisateur), sinon écris « [à compléter] » : la ligne ne "
                      "s'affiche pas (ADR 0145).");
  if (style.genre == "dashboard") {
    // One comparison that is not blank, in any key figures block, is enough to pass.
    const bool compare = std::any_of(composition.blocs.begin(), composition.blocs.end(), [](const Bloc& bloc) {
      const auto* chiffres = std::get_if<domain::ChiffresCles>(&bloc);
      return chiffres != nullptr && std::any_of(chiffres->comparaisons.begin(), chiffres->comparaisons.end(),
                                                [](const auto& c) { return !domain::sans_blancs_autour(c).empty(); });
    });
    if (!compare)
      defauts.emplace_back(
          "Tableau de bord sans bandeau comparé : un bloc key_figures en tête, chaque chiffre avec sa comparison "
          "(cible, budget ou N−1, d'après le dossier) et son status (ok, watch, alert).");
  }
  return defauts;
}

}  // namespace orvalin::documents::application
