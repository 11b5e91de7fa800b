/*
 * Three tools that only read: one returns a file's content, one lists a folder, one shows an image
 * or a PDF page. Reading branches on the extension: images and PDFs have their own path, and the
 * rest becomes one text from which a window of lines is taken. Text is held to a character budget,
 * and when a window or a PDF extract stops early the result carries the arguments of the call that
 * continues it. Pictures are attached when the context can see them; otherwise reading falls back
 * on a description and viewing refuses.
 */
#include "tools/adapters/fichiers.hpp"

#include "commun/commun.hpp"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "knowledge/knowledge.hpp"
#include "tools/adapters/donnees_profil.hpp"
#include "tools/adapters/images/ouverture.hpp"
#include "tools/adapters/images/vue.hpp"
#include "tools/domain/texte_de_fichier.hpp"

namespace orvalin::tools::adapters {

namespace fs = std::filesystem;
using kernel::ResultatOutil;

namespace {

// Lowers the case, so the comparisons with the lists of extensions, which are exact, also hold for
// ".PDF".
std::string extension_de(const std::string& chemin) { return domain::extension_minuscule(chemin); }

bool est_parmi(std::string_view e, const auto& ensemble) {
  return std::find(ensemble.begin(), ensemble.end(), e) != ensemble.end();
}

// The path as the operating system writes it.
std::string chemin_du_systeme(const std::string& chemin) { return fs::path(chemin).make_preferred().string(); }

std::string_view premiers_points_de(std::string_view texte, std::size_t n) { return commun::premiers_points(texte, n); }

using commun::joindre;

// Built from the path and the system's message, because the text of what() is worded by each
// standard library in its own way.
std::string message_de(const fs::filesystem_error& e) {
  return e.path1().string() + " : " + e.code().message();
}

// The common form of a successful text answer. suite holds the arguments of the next call, and
// stays empty when nothing is left to read.
ResultatOutil lu(std::string contenu, const std::string& chemin, std::optional<commun::Json> suite = std::nullopt) {
  return ResultatOutil{.ok = true,
                       .contenu = std::move(contenu),
                       .mutation = false,
                       .provenance = chemin,
                       .tiers = true,
                       .suite = std::move(suite)};
}

ResultatOutil refus(std::string_view texte) { return ResultatOutil{.contenu = std::string(texte)}; }

// The default of limit is also its maximum, so a caller can only narrow the window. pages has no
// default: its absence must remain visible, since executer_avec refuses it for anything but a PDF.
kernel::Modele modele_lire() {
  return kernel::modele("ArgsLire")
      .champ("path", kernel::texte().description("Chemin absolu du fichier."))
      .champ("offset", kernel::entier().min(1).optionnel(1).description("Première ligne à lire (1 = début)."))
      .champ("limit",
             kernel::entier().min(1).max(LIGNES_PAR_DEFAUT).optionnel(LIGNES_PAR_DEFAUT).description("Nombre de lignes."))
      .champ("pages", kernel::texte().optionnel().description(
                          "PDF seulement : pages à lire, « 3 », « 1-5 », « 4- » ou une liste « 2,11,17 » (défaut : "
                          "depuis la 1re)."));
}

}  // namespace

// --- read_file ---------------------------------------------------------------

LireFichier::LireFichier(DecrireImages decrire)
    : OutilGenerique("read_file",
                     "Lit un fichier du disque (chemin absolu) : texte, PDF (page par page, avec pages), DOCX, "
                     "classeur XLSX, mail .eml ou .msg, image (PNG, JPG… : tu la vois ; sinon sa description). Pour "
                     "un long fichier, lis-le par morceaux (offset et limit, ou pages pour un PDF).",
                     kernel::Effet::LECTURE, modele_lire()),
      decrire_(std::move(decrire)) {}

std::vector<kernel::Cible> LireFichier::cibles_avec(const kernel::Arguments& a) const {
  return {kernel::Cible{.chemin = a.texte("path"), .niveau = kernel::Niveau::LECTURE}};
}

// Goes from the cheapest test to the costliest: existence, refused formats, images, PDF, then the
// formats read by pages and plain text. These last two both fill texte and share the line window
// that follows.
ResultatOutil LireFichier::executer_avec(const kernel::Arguments& a, const kernel::ContexteOutil& contexte) {
  const std::string chemin = a.texte("path");
  // The error code keeps is_regular_file from throwing: a path that cannot be examined gets the
  // same answer as a missing one.
  std::error_code ec;
  if (chemin.empty() || !fs::is_regular_file(chemin, ec))
    return echec(chemin + " n'existe pas ou n'est pas un fichier.");
  const std::string extension = extension_de(chemin);
  if (est_parmi(extension, FORMATS_NON_LUS)) return echec("le format " + extension + " n'est pas encore lisible.");
  if (est_parmi(extension, IMAGES)) return lire_image(chemin, contexte);

  // The smaller of the tool's own limit and what the context still accepts. Images have already
  // left by this point and are not counted in characters.
  const std::int64_t budget = std::min(CARACTERES_PAR_APPEL, contexte.caracteres_max);
  const auto pages = a.texte_optionnel("pages");
  if (extension == ".pdf") return lire_pdf(chemin, pages, budget);
  // Comes after the PDF branch, so that a page range on another format is refused rather than
  // silently ignored.
  if (pages) return echec("pages ne vaut que pour un PDF ; utilise offset et limit.");

  std::string texte;
  if (knowledge::est_format_lisible(extension)) {
    try {
      // The pages become one text, so offset and limit count lines across the whole document and
      // not within a page or a sheet.
      texte = knowledge::lire_pages(chemin).joindre("\n");
    } catch (const fs::filesystem_error& e) {
      return echec(message_de(e));
    } catch (const std::invalid_argument& e) {
      return echec(e.what());
    }
  } else {
    // Checked before the file is opened, so an oversized one is never loaded into memory.
    if (fs::file_size(chemin) > OCTETS_LUS_MAX)
      return echec("fichier de plus de " + std::to_string(OCTETS_LUS_MAX) + " octets.");
    std::ifstream flux(chemin, std::ios::binary);
    if (!flux) return echec(chemin + " : " + std::error_code(errno, std::generic_category()).message());
    const std::string octets((std::istreambuf_iterator<char>(flux)), std::istreambuf_iterator<char>());
    // Looks at the raw bytes, hence before the decoding.
    if (knowledge::semble_binaire(octets)) return echec(chemin + " est un fichier binaire.");
    texte = domain::decoder_le_texte(octets);
  }

  const auto lignes = domain::textes_des_lignes(texte);
  const auto total = static_cast<std::int64_t>(lignes.size());
  const std::int64_t offset = a.entier("offset");
  const std::int64_t limite = a.entier("limit");
  // Holds views, not copies: texte and lignes must stay alive and unchanged until the lines are
  // joined.
  std::vector<std::string_view> fenetre;
  std::int64_t pris = 0;
  // offset counts from 1 and the index from 0. An offset past the end takes no line, which gives
  // an empty window and no suite.
  for (std::int64_t i = offset - 1; i < total && static_cast<std::int64_t>(fenetre.size()) < limite; ++i) {
    const std::string_view ligne = premiers_points_de(lignes[static_cast<std::size_t>(i)], CARACTERES_PAR_LIGNE);
    const auto taille = static_cast<std::int64_t>(domain::caracteres(ligne));
    // The + 1 is the line break. With room for 100, lines of 60, 30 and 20 characters give 61,
    // then 92, and the third would reach 113, so two are kept. The first line is taken whatever
    // its size: otherwise the suite would offer the same offset for ever.
    if (!fenetre.empty() && pris + taille + 1 > budget - MARGE_D_EN_TETE) break;
    fenetre.push_back(ligne);
    pris += taille + 1;
  }
  // The number, from 1, of the last line taken: offset 11 with 5 lines gives 15.
  const std::int64_t derniere = offset - 1 + static_cast<std::int64_t>(fenetre.size());
  const bool coupee_par_le_budget = derniere < std::min(total, offset - 1 + limite);

  if (contexte.local && est_parmi(extension, TABLEAUX_TEXTE) && offset == 1 && coupee_par_le_budget) {
    // The table may hold fewer lines than the sample asks for.
    const std::size_t k = std::min<std::size_t>(LIGNES_DU_PROFIL, lignes.size());
    // A table the profiler refuses (a quote left open) is still shown by its
    // lines, after the reason.
    std::string profil;
    try {
      profil = profiler(chemin).texte();
    } catch (const std::invalid_argument& e) {
      profil = e.what();
    }
    std::vector<std::string> sortie{std::move(profil),
                                    "[" + chemin + " — lignes 1 à " + std::to_string(k) + " sur " +
                                        std::to_string(total) + " : trop long pour être lu en entier]"};
    // Sample lines are cut to a quarter of the usual width, since they only show what the rows
    // look like.
    for (std::size_t i = 0; i < k; ++i) sortie.emplace_back(premiers_points_de(lignes[i], CARACTERES_PAR_LIGNE / 4));
    sortie.emplace_back(
        "Pour un total, une moyenne, une part, une évolution ou un classement, appelle compute_data sur ce fichier : "
        "il calcule sur toutes les lignes. Pour lire d'autres lignes : offset et limit.");
    return lu(joindre(sortie, "\n"), chemin);
  }

  std::string entete = "[" + chemin + " — lignes " + std::to_string(offset) + " à " + std::to_string(derniere) +
                       " sur " + std::to_string(total) + "]";
  std::optional<commun::Json> suite;
  if (derniere < total) {
    entete += " (suite : offset=" + std::to_string(derniere + 1) + ")";
    suite = commun::Json{{"path", chemin}, {"offset", derniere + 1}};
  }
  return lu(entete + "\n" + joindre(fenetre, "\n"), chemin, std::move(suite));
}

// Reads the whole document first, because an open range such as "4-" can be resolved only once the
// number of pages is known. It then keeps the pages that fit in the budget and describes the rest
// as a new range.
ResultatOutil LireFichier::lire_pdf(const std::string& chemin, const std::optional<std::string>& pages,
                                    std::int64_t budget) const {
  knowledge::Pages lues;
  std::vector<int> numeros;
  try {
    lues = knowledge::lire_pages(chemin);
    // Without pages, "1-" asks for everything from the first page.
    numeros = knowledge::plage_de_pages(pages.value_or("1-"), static_cast<int>(lues.size()));
  } catch (const fs::filesystem_error& e) {
    return echec(message_de(e));
  } catch (const std::invalid_argument& e) {
    return echec(e.what());
  }
  const auto n = static_cast<int>(lues.size());
  // The floor of 0 matters: a budget smaller than the margin would be negative, and its conversion
  // to std::size_t would give a huge limit.
  const auto extrait =
      knowledge::extrait_marque(lues, numeros, static_cast<std::size_t>(std::max<std::int64_t>(0, budget - MARGE_D_EN_TETE)));

  std::string entete = "[" + chemin + " — PDF de " + std::to_string(n) + " pages]";
  std::optional<commun::Json> suite;
  // All the pages asked for, shortened below to those before the first one omitted.
  std::vector<int> rendues = numeros;
  if (extrait.premiere_omise) {
    const auto depuis = std::find(numeros.begin(), numeros.end(), *extrait.premiere_omise);
    const std::vector<int> reste(depuis, numeros.end());
    rendues.assign(numeros.begin(), depuis);
    // True when the rest runs without a gap to the last page, the only case where "7-" means the
    // same thing. In a PDF of 20 pages, a rest of 7 to 20 has 20 - 7 + 1 = 14 pages and gives
    // "7-". A rest of 11 and 17 does not end at 20 and is written "11,17".
    const bool sans_trou = reste.back() == n && reste.back() - reste.front() + 1 == static_cast<int>(reste.size());
    std::string texte_du_reste;
    if (sans_trou) {
      texte_du_reste = std::to_string(reste.front()) + "-";
    } else {
      std::vector<std::string> morceaux;
      for (int p : reste) morceaux.push_back(std::to_string(p));
      texte_du_reste = joindre(morceaux, ",");
    }
    entete += " (suite : pages=" + texte_du_reste + ")";
    suite = commun::Json{{"path", chemin}, {"pages", texte_du_reste}};
  }

  std::string texte = extrait.texte;
  // A failure of the probe lists no page: the text stays readable without it.
  if (const auto figures = knowledge::pages_a_voir(fs::path(chemin))) {
    std::vector<std::string> a_voir;
    // Only pages returned by this call are named; those left for the next call will be named with
    // it.
    for (int p : rendues)
      if (figures->count(p)) a_voir.push_back(std::to_string(p));
    if (!a_voir.empty())
      texte += "\n\n[Pages à graphiques ou tableaux parmi celles-ci : " + joindre(a_voir, ", ") +
               ". Leurs chiffres ne sont pas tous dans le texte : regarde celles qui servent le document avec "
               "view_image (path, page), une à une.]";
  }
  return lu(entete + "\n" + texte, chemin, std::move(suite));
}

// Two ways to answer: attach the picture when the context can see it, or return the text given by
// decrire_. Without that function, or without a description from it, the call fails with a message
// saying that the file can still be used.
ResultatOutil LireFichier::lire_image(const std::string& chemin, const kernel::ContexteOutil& contexte) const {
  const std::string systeme = chemin_du_systeme(chemin);
  if (contexte.voit_les_images) {
    auto image = ouvrir_image(fs::path(chemin));
    if (!image) return echec(systeme + " est une image illisible (" + image.erreur().message + ").");
    // Taken from the opened image and not from the view, so the text gives the size of the picture
    // in the file.
    const int largeur = (*image)->largeur();
    const int hauteur = (*image)->hauteur();
    auto vue = image_vue(**image, systeme, Agrandir::NON);
    if (!vue) return echec(systeme + " est une image illisible (" + vue.erreur().message + ").");
    return ResultatOutil{.ok = true,
                         .contenu = "[" + systeme + " — image de " + std::to_string(largeur) + " × " +
                                    std::to_string(hauteur) +
                                    " px, jointe ci-dessous. Pour lire un petit texte, une cote ou compter des "
                                    "éléments, zoome avec view_image et region.]",
                         .mutation = false,
                         .images = {std::move(*vue)}};
  }
  const std::string sans_legende =
      systeme +
      " est une image ; sa description n'a pas pu être obtenue (service de légendes indisponible). L'image reste "
      "utilisable telle quelle dans un document.";
  if (!decrire_) return echec(sans_legende);
  const auto descriptions = decrire_({chemin});
  // The descriptions are keyed by file name, not by path. With a single image per request, two
  // files of the same name cannot be confused.
  const auto trouvee = descriptions.find(fs::path(chemin).filename().string());
  if (trouvee == descriptions.end() || trouvee->second.empty()) return echec(sans_legende);
  return ResultatOutil{.ok = true,
                       .contenu = "[" + systeme + " — image décrite par le service de légendes]\n" + trouvee->second,
                       .provenance = systeme,
                       .tiers = true};
}

// --- list_directory ----------------------------------------------------------

ListerDossier::ListerDossier()
    : OutilGenerique("list_directory",
                     "Liste un dossier du disque (chemin absolu) : sous-dossiers puis fichiers, avec leur taille.",
                     kernel::Effet::LECTURE,
                     kernel::modele("ArgsLister").champ("path", kernel::texte().description("Chemin absolu du dossier."))) {}

std::vector<kernel::Cible> ListerDossier::cibles_avec(const kernel::Arguments& a) const {
  return {kernel::Cible{.chemin = a.texte("path"), .niveau = kernel::Niveau::LECTURE}};
}

// Gathers and sorts every entry before cutting at ENTREES_MAX, so the ones shown are the first in
// order and not the first met.
ResultatOutil ListerDossier::executer_avec(const kernel::Arguments& a, const kernel::ContexteOutil&) {
  const std::string chemin = a.texte("path");
  std::error_code ec;
  if (chemin.empty() || !fs::is_directory(chemin, ec)) return echec(chemin + " n'existe pas ou n'est pas un dossier.");

  // cle is the name in lower case, used only for sorting; nom is what is shown.
  struct Entree {
    bool dossier;
    std::string nom;
    std::string cle;
    std::uintmax_t taille;
  };
  std::vector<Entree> entrees;
  for (const auto& e : fs::directory_iterator(chemin)) {
    // A code of its own for each entry: one whose size cannot be read, such as a broken link,
    // stays in the list with a size of 0.
    std::error_code err;
    const bool dossier = e.is_directory(err);
    const std::string nom = e.path().filename().string();
    std::string cle;
    // The root locale keeps the order independent of the machine's language; under Turkish rules,
    // for instance, "I" does not become "i".
    icu::UnicodeString::fromUTF8(nom).toLower(icu::Locale::getRoot()).toUTF8String(cle);
    const std::uintmax_t taille = dossier ? 0 : e.file_size(err);
    entrees.push_back({dossier, nom, std::move(cle), err ? 0 : taille});
  }
  // Folders come first, then the order ignores case. The exact name settles ties, so that the
  // order is always the same.
  std::sort(entrees.begin(), entrees.end(), [](const Entree& x, const Entree& y) {
    if (x.dossier != y.dossier) return x.dossier;
    return x.cle != y.cle ? x.cle < y.cle : x.nom < y.nom;
  });

  std::string texte = chemin + " : " + std::to_string(entrees.size()) + " entrée(s)\n";
  if (entrees.empty()) texte += "  (vide)";
  for (std::size_t i = 0; i < entrees.size() && i < ENTREES_MAX; ++i) {
    // The header already ends with a line break, so the separator is written before each entry
    // except the first.
    if (i) texte += '\n';
    const auto& e = entrees[i];
    texte += e.dossier ? "  " + e.nom + static_cast<char>(fs::path::preferred_separator)
                       : "  " + e.nom + "  (" + std::to_string(e.taille) + " o)";
  }
  if (entrees.size() > ENTREES_MAX) texte += "\n  … " + std::to_string(entrees.size() - ENTREES_MAX) + " entrées de plus";
  return lu(std::move(texte), chemin);
}

// --- view_image --------------------------------------------------------------

VoirImage::VoirImage()
    : OutilGenerique(
          "view_image",
          "Regarde une image ou une page de PDF, entière ou une zone agrandie (region, en millièmes). Zoome avant de "
          "recopier un petit texte, une cote ou un chiffre, et avant de compter des éléments.",
          kernel::Effet::LECTURE,
          kernel::modele("ArgsVoir")
              .champ("path", kernel::texte().description("Chemin absolu d'une image (PNG, JPG…) ou d'un PDF."))
              .champ("page", kernel::entier().min(1).optionnel().description(
                                 "PDF seulement : la page à voir (1 = première)."))
              .champ("region", kernel::liste(kernel::entier())
                                   .optionnel()
                                   .description("Zone à agrandir, en millièmes de la largeur et de la hauteur : [x0, "
                                                "y0, x1, y1], de 0 à 1000 (ex. [500, 0, 1000, 500] = quart en haut à "
                                                "droite). Absente : l'image ou la page entière."))) {}

std::vector<kernel::Cible> VoirImage::cibles_avec(const kernel::Arguments& a) const {
  return {kernel::Cible{.chemin = a.texte("path"), .niveau = kernel::Niveau::LECTURE}};
}

// Refuses at once when the context cannot see images, before touching the file. A PDF page is
// rendered and an image opened, each with the region already applied, and both then go through
// image_vue. The other formats fail.
ResultatOutil VoirImage::executer_avec(const kernel::Arguments& a, const kernel::ContexteOutil& contexte) {
  if (!contexte.voit_les_images) return refus(AVEUGLE);
  const std::string chemin = a.texte("path");
  std::error_code ec;
  if (chemin.empty() || !fs::is_regular_file(chemin, ec))
    return echec(chemin + " n'existe pas ou n'est pas un fichier.");

  std::optional<Region> region;
  // An absent region means the whole picture; one that is present but invalid is refused, never
  // replaced by the whole.
  if (a.present("region")) {
    std::vector<std::int64_t> nombres;
    for (const auto& v : a.json("region")) nombres.push_back(v.get<std::int64_t>());
    region = region_depuis(nombres);
    if (!region) return refus(REGION_INVALIDE);
  }

  const std::string extension = extension_de(chemin);
  const std::string systeme = chemin_du_systeme(chemin);
  const auto page = a.entier_optionnel("page");
  // Grows with the page and the region, so that the caption tells apart several views of one file.
  std::string source = systeme;
  // Starts as an error; the two branches that reach the end replace it, and the others return.
  commun::Resultat<kernel::ImageVue> vue = commun::Erreur::de("image_illisible", "");
  if (extension == ".pdf") {
    const int numero = static_cast<int>(page.value_or(1));
    auto rendu = rendre_page_vue(fs::path(chemin), numero, region);
    if (!rendu) {
      // A page outside the document is a mistake in the arguments, so its own message is passed on
      // as it is, without the "illisible" prefix given to the other failures.
      if (rendu.erreur().code == CODE_PAGE_HORS_DU_DOCUMENT) return refus(rendu.erreur().message);
      return echec("illisible (" + rendu.erreur().message + ").");
    }
    source += ", page " + std::to_string(numero);
    if (region) source += ", région " + texte_de_region(*region) + " (millièmes)";
    // Only a region may be enlarged: zooming serves to read small details, while a whole page
    // keeps the size it was rendered at or less.
    vue = image_vue(*rendu, source, region ? Agrandir::OUI : Agrandir::NON);
  } else if (est_image_visible(extension)) {
    // page is refused for an image, but region is accepted for both kinds.
    if (page) return echec("page ne vaut que pour un PDF.");
    auto image = ouvrir_image_vue(fs::path(chemin), region);
    if (!image) return echec("illisible (" + image.erreur().message + ").");
    if (region) source += ", région " + texte_de_region(*region) + " (millièmes)";
    vue = image_vue(**image, source, region ? Agrandir::OUI : Agrandir::NON);
  } else {
    return echec((extension.empty() ? std::string("ce fichier") : extension) + " n'est pas une image.");
  }
  if (!vue) return echec("illisible (" + vue.erreur().message + ").");
  // Gives the size of the attached view, unlike lire_image, which gives that of the file's image.
  // It must be built before vue is moved into the result.
  const std::string texte = "[" + source + " — " + std::to_string(vue->largeur) + " × " +
                            std::to_string(vue->hauteur) + " px, jointe ci-dessous]";
  return ResultatOutil{.ok = true, .contenu = texte, .mutation = false, .images = {std::move(*vue)}};
}

}  // namespace orvalin::tools::adapters
