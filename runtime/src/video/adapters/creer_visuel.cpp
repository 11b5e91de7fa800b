/*
 * Renders a poster, flyer, social visual or card through a headless browser into a PNG, with a PDF
 * as well for print formats. The arguments pass a chain of refusals and fact checks before
 * anything touches the disk; then a name is reserved and the page is written to a temporary
 * folder. The browser loads that page for the measures, for the capture and, where needed, for the
 * print. One random token ties the injected script to the reading of its measures. The measured
 * defects do not stop the run: they are listed in the answer for the model to correct.
 */
#include "video/adapters/creer_visuel.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#include <utility>

#include "knowledge/knowledge.hpp"
#include "tools/tools.hpp"
#include "video/video.hpp"

namespace orvalin::video::adapters {
namespace fs = std::filesystem;
namespace vn = visuels_du_navigateur;

namespace {

constexpr const char* DESCRIPTION_DU_VISUEL =
    "Creates a poster, flyer, social media visual or business card as an image (and a print PDF). Every phone, "
    "e-mail, website and price must come from the user, their files or profile. Look at the rendering returned, "
    "fix what is reported, at most twice.";

constexpr std::string_view LOCAL_SANS_HTML =
    "own HTML is for online models; choose a layout and fill its fields (headline, info…).";
constexpr std::string_view HTML_VIDE = "html is empty.";
constexpr std::string_view SANS_GABARIT = "choose a layout (or, online, write your own html).";
constexpr std::string_view SANS_ACCROCHE = "headline is empty: it is the one field every layout needs.";
constexpr std::string_view SANS_NAVIGATEUR_DU_VISUEL = "ni Edge ni Chrome sur ce poste pour rendre le visuel.";
constexpr std::string_view RIEN_DE_RENDU_DU_VISUEL = "le navigateur n'a rien rendu.";
constexpr std::string_view REGARDE_L_IMAGE =
    "Regarde l'image jointe : ce qui attire l'œil d'abord est-il l'accroche ? La demande est-elle tenue ? Corrige "
    "au plus deux fois, puis livre le chemin du fichier.";

// Counted in Unicode characters, not in bytes or UTF-16 units.
constexpr std::size_t CARACTERES_DU_NOM_MAX = 60;

// An empty text is blank too; the callers rely on it to treat "" like a run of spaces.
bool est_blanc(std::string_view texte) {
  return std::all_of(texte.begin(), texte.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)); });
}

// The separator is added once something has been written, so empty texts at the head of the list
// leave no leading separator.
std::string joindre_les_textes(const std::vector<std::string>& textes, std::string_view entre) {
  std::string tout;
  for (const auto& t : textes) tout += (tout.empty() ? "" : std::string(entre)) + t;
  return tout;
}

// A field that is absent or not a list reads as an empty list, which spares the callers a test.
std::vector<std::string> lignes_de(const kernel::Arguments& a, std::string_view champ) {
  if (!a.present(champ) || !a.json(champ).is_array()) return {};
  return a.textes(champ);
}

// The texts the visual shows, one per line: the fragment's visible text, or
// the layout's fields in reading order.
std::string textes_du_visuel(const kernel::Arguments& a) {
  // A fragment replaces the layout entirely, so the fact checks then read its visible text and
  // none of the layout fields.
  if (const auto html = a.texte_optionnel("html")) return tools::texte_du_html(*html);
  std::vector<std::string> textes;
  const auto champ = [&](std::string_view nom) {
    if (const auto t = a.texte_optionnel(nom)) textes.push_back(*t);
  };
  const auto lignes = [&](std::string_view nom) {
    for (auto& l : lignes_de(a, nom)) textes.push_back(std::move(l));
  };
  champ("headline");
  champ("subheadline");
  lignes("info");
  champ("body");
  champ("call_to_action");
  lignes("contact");
  champ("fine_print");
  return joindre_les_textes(textes, "\n");
}

// The profile as JSON text, outside ASCII as it is; empty when it cannot be written.
std::string profil_en_texte(const CreerVisuel::LireLeProfil& lire) {
  // Each way of having no profile, a null function or a reading that throws, ends in an empty
  // text: the checks then run without it and the visual is not blocked.
  if (!lire) return {};
  try {
    // The `replace` handler turns invalid UTF-8 into U+FFFD, where the default handler would throw
    // and lose the whole profile.
    return lire().dump(-1, ' ', false, commun::Json::error_handler_t::replace);
  } catch (const std::exception&) {
    return {};
  }
}

// The refusal of the arguments, in the order the model mends them; nothing
// when they may be rendered.
std::optional<std::string> refus_des_arguments(const kernel::Arguments& a, const kernel::ContexteOutil& contexte) {
  const std::string& format = a.texte("format");
  // When `html` is present it decides the branch, and `layout` and `headline` are not examined.
  // Only the first refusal found is returned, so the model gets one thing to mend at a time.
  if (const auto html = a.texte_optionnel("html")) {
    if (contexte.local) return std::string(LOCAL_SANS_HTML);
    if (est_blanc(*html)) return std::string(HTML_VIDE);
    // An address the page fetched would carry the conversation's content out.
    if (const auto reseau = domain::adresses_du_reseau(*html); !reseau.empty())
      return "html names network addresses (" + joindre_les_textes(reseau, ", ") +
             "): a visual uses only the user's files (file: paths) and data: images.";
    // The page is written to a folder of its own: a path without a scheme
    // would reach the files around it, which no read target declares.
    if (const auto relatives = domain::references_relatives_du_html(*html); !relatives.empty())
      return "html names files by relative paths (" + joindre_les_textes(relatives, ", ") +
             "): name each file of the user by its file: address.";
  } else {
    const auto gabarit = a.texte_optionnel("layout");
    if (!gabarit) return std::string(SANS_GABARIT);
    if (est_blanc(a.texte("headline"))) return std::string(SANS_ACCROCHE);
    // Runs after arguments_lus, which forces this layout for the card format; only the opposite
    // mismatch, the card layout on another format, can reach this refusal.
    if (*gabarit == "business_card" && format != "business_card")
      return "layout business_card is for the business_card format only; for " + format +
             ", choose bold_title, typographic or info_card.";
    // The layout and the image must agree both ways: a layout from AVEC_IMAGE without an image is
    // refused, and so is an image given to a layout that would not show it.
    const bool avec_image = std::find(vn::AVEC_IMAGE.begin(), vn::AVEC_IMAGE.end(), *gabarit) != vn::AVEC_IMAGE.end();
    const bool image = a.texte_optionnel("image").has_value();
    if (avec_image && !image)
      return "layout " + *gabarit + " needs an image (a file of the user, or one made with create_image).";
    if (!avec_image && image) return "layout " + *gabarit + " has no image: use image_top or image_full to show it.";
  }
  // Applies to both branches, so an `image` or `logo` sent beside `html` must exist as well.
  for (const std::string_view champ : {"image", "logo"}) {
    if (const auto chemin = a.texte_optionnel(champ)) {
      // With an error code the test does not throw: a path that cannot be examined is reported as
      // not existing.
      std::error_code ec;
      if (!fs::is_regular_file(*chemin, ec)) return *chemin + " does not exist.";
    }
  }
  return std::nullopt;
}

// A business card drawn from the fields is always the card's layout.
kernel::Arguments arguments_lus(const kernel::Arguments& a) {
  // For a card without `html`, whatever layout was asked for, or none at all, is replaced, so
  // refus_des_arguments does not refuse it for want of a layout. The change is made on a copy; the
  // caller's arguments stay as they were.
  if (a.texte("format") != "business_card" || a.texte_optionnel("html")) return a;
  commun::Json valeurs = a.json();
  valeurs["layout"] = "business_card";
  return kernel::Arguments(std::move(valeurs));
}

}  // namespace

// Makes a file name, without extension, from free text. "Menu 1/2." becomes "Menu 1 2", and a text
// of nothing but dots, spaces or forbidden characters becomes "Visuel". The forbidden set is the
// one Windows refuses in file names, plus the control characters.
std::string nom_de_base_du_visuel(std::string_view nom) {
  std::string propre;
  bool dans_une_suite = false;
  for (const char c : nom) {
    const auto u = static_cast<unsigned char>(c);
    const bool interdit = u < 0x20 || std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos;
    if (interdit) {
      // A run of forbidden characters leaves a single space: "a<>b" gives "a b", not two spaces.
      if (!dans_une_suite) propre += ' ';
      dans_une_suite = true;
    } else {
      propre += c;
      dans_une_suite = false;
    }
  }
  UErrorCode statut = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(statut);
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(propre.data(), static_cast<int32_t>(propre.size())));
  // Composing first makes "e" followed by a combining accent count as one character against the
  // limit. If ICU fails, the text goes on uncomposed.
  if (U_SUCCESS(statut)) {
    icu::UnicodeString normalise = nfc->normalize(u, statut);
    if (U_SUCCESS(statut)) u = std::move(normalise);
  }
  // Spaces and dots are trimmed from both ends: a leading dot would hide the file on Unix, and
  // Windows does not keep trailing ones.
  const auto a_oter = [](UChar c) { return c == u' ' || c == u'.'; };
  int32_t debut = 0, fin = u.length();
  while (debut < fin && a_oter(u.charAt(debut))) ++debut;
  while (fin > debut && a_oter(u.charAt(fin - 1))) --fin;
  u = icu::UnicodeString(u, debut, fin - debut);
  // The limit is converted into a UTF-16 index before cutting, so a character stored as a
  // surrogate pair, such as an emoji, is not split in two.
  if (u.countChar32() > static_cast<int32_t>(CARACTERES_DU_NOM_MAX))
    u.truncate(u.moveIndex32(0, static_cast<int32_t>(CARACTERES_DU_NOM_MAX)));
  std::string sortie;
  u.toUTF8String(sortie);
  return sortie.empty() ? "Visuel" : sortie;
}

// Gives "Affiche", then "Affiche (2)", and so on. The PNG is created empty to hold the name, and
// the stem alone is returned because the caller builds both the .png and the .pdf from it.
std::string reserver_le_nom_du_visuel(const fs::path& dossier, const std::string& base) {
  const auto nom = [&](int n) { return n == 1 ? base : base + " (" + std::to_string(n) + ")"; };
  // A PDF of the name takes it as well as a PNG does.
  const auto libre = [&](int n) {
    std::error_code ec;
    return !fs::exists(dossier / (nom(n) + ".pdf"), ec);
  };
  // `stem` removes only the last extension, so a base such as "v1.2" comes back whole.
  return commun::reserver_un_nom(dossier, [&](int n) { return nom(n) + ".png"; }, "visuel non écrit", libre)
      .stem()
      .string();
}

// The first switch lets a page loaded from a file: address read other local files. The second
// gives the page's scripts a budget of virtual time before the browser produces its output.
std::vector<std::string> reglages_du_visuel() {
  return {"--allow-file-access-from-files",
          "--virtual-time-budget=" + std::to_string(TEMPS_DES_SCRIPTS_DU_VISUEL_MS)};
}

// Computes the boxes of the print sheet in PDF points, whose origin is the lower left corner. The
// bleed box is the media box less the marks' margin on its four sides.
knowledge::BoitesDImpression boites_de_la_planche(const knowledge::Boite& media, double largeur_mm,
                                                  double hauteur_mm) {
  const double marge = vn::MARGE_DES_TRAITS_MM * vn::PT_PAR_MM;
  // The trim box starts one margin and one bleed in from the lower left corner, then takes its
  // size from the format and not from the media box. A sheet rounded by the browser therefore does
  // not change the finished size: 85 mm stays 85 × PT_PAR_MM points.
  const double coupe = (vn::MARGE_DES_TRAITS_MM + vn::FOND_PERDU_MM) * vn::PT_PAR_MM;
  return {.fond_perdu = {media.gauche + marge, media.bas + marge, media.droite - marge, media.haut - marge},
          .coupe = {media.gauche + coupe, media.bas + coupe, media.gauche + coupe + largeur_mm * vn::PT_PAR_MM,
                    media.bas + coupe + hauteur_mm * vn::PT_PAR_MM}};
}

// An empty profile reader is replaced by one that returns an empty object, and a missing browser
// finder by the shared search; both can be injected.
CreerVisuel::CreerVisuel(fs::path documents, LireLeProfil profil, OptionsDuVisuel options)
    : OutilGenerique(std::string(NOM_DE_L_OUTIL_VISUEL), DESCRIPTION_DU_VISUEL, kernel::Effet::ECRITURE,
                     vn::ArgsVisuel()),
      visuels_(std::move(documents) / SOUS_DOSSIER_DES_VISUELS),
      profil_(profil ? std::move(profil) : LireLeProfil([] { return commun::Json::object(); })),
      options_(std::move(options)) {
  if (!options_.trouver_le_navigateur) options_.trouver_le_navigateur = [] { return tools::navigateur(); };
}

// Declares the folder and not the files, whose name is settled only during the run. The files
// named by `image`, `logo` and the fragment are reads, since the browser opens them while
// rendering.
std::vector<kernel::Cible> CreerVisuel::cibles_avec(const kernel::Arguments& a) const {
  std::vector<kernel::Cible> cibles{{visuels_.string(), kernel::Niveau::ECRITURE}};
  for (const std::string_view champ : {"image", "logo"})
    if (const auto chemin = a.texte_optionnel(champ)) cibles.push_back({*chemin, kernel::Niveau::LECTURE});
  // The page reads every file the fragment names: each is the user's to grant.
  if (const auto html = a.texte_optionnel("html"))
    for (auto& chemin : domain::adresses_de_fichier_du_html(*html))
      cibles.push_back({std::move(chemin), kernel::Niveau::LECTURE});
  return cibles;
}

kernel::ResultatOutil CreerVisuel::executer_avec(const kernel::Arguments& lus, const kernel::ContexteOutil& contexte) {
  // The arguments.
  const kernel::Arguments a = arguments_lus(lus);
  const std::string& nom_du_format = a.texte("format");
  const vn::Format* trouve = vn::format_du_visuel(nom_du_format);
  // Thrown and not returned as a refusal: a format the table does not know is not something the
  // user's content can explain.
  if (trouve == nullptr) throw std::invalid_argument("format inconnu : " + nom_du_format);
  const vn::Format format = *trouve;

  // The refusals, then the fact guard, then the browser.
  std::optional<std::string> refus = refus_des_arguments(a, contexte);
  // The checks stop at the first refusal, so the profile is read only for arguments that can be
  // rendered.
  if (!refus) {
    const std::string textes = textes_du_visuel(a);
    const std::string profil = profil_en_texte(profil_);
    refus = tools::faits_inventes(textes, contexte, profil);
    if (!refus) refus = tools::mots_mal_recopies_du_fil(textes, contexte, profil);
  }
  std::optional<std::string> navigateur;
  if (!refus) {
    // Looked for last, so that faulty arguments are reported even on a workstation without a
    // browser.
    navigateur = options_.trouver_le_navigateur();
    if (!navigateur) refus = std::string(SANS_NAVIGATEUR_DU_VISUEL);
  }
  // Up to this return nothing has been written: no folder, no reserved name.
  if (refus) return echec(*refus);

  // The page, a fresh nonce for our scripts and a fresh token for the
  // measures' marker: the model's HTML can forge neither.
  const std::string nonce = commun::hex_aleatoire(16);
  const std::string jeton = commun::hex_aleatoire(16);
  // The page carries the script that adjusts and measures it. The token given here must be the one
  // passed to mesures_du_dom, or the measures will not be recognized.
  const std::string html = vn::page(a, format, false, application::visuels_du_navigateur::script_d_ajustement(jeton), nonce);
  fs::create_directories(visuels_);
  // The name falls back on the headline, then on "Visuel"; the last case is possible with `html`,
  // where an empty headline is not refused.
  std::string base = a.texte("name");
  if (est_blanc(base)) base = a.texte("headline");
  if (est_blanc(base)) base = "Visuel";
  const std::string nom = reserver_le_nom_du_visuel(visuels_, nom_de_base_du_visuel(base));
  const fs::path png = visuels_ / (nom + ".png");
  // The reserved PNG goes on every way out unless the capture filled it.
  bool png_ecrit = false;
  // Holds references, so the destructor reads the value `png_ecrit` has at the exit and not the
  // one at construction. Both variables are declared earlier and therefore outlive it. It covers
  // early returns and exceptions alike.
  struct Liberer {
    const fs::path& chemin;
    const bool& garde;
    ~Liberer() {
      if (garde) return;
      std::error_code ignore;
      fs::remove(chemin, ignore);
    }
  } liberer{png, png_ecrit};

  // The page measured, then captured, in a folder of its own.
  tools::DossierDeTravail dossier("orvalin-visuel-");
  const fs::path page = dossier.chemin() / "visuel.html";
  if (auto ecrit = commun::ecrire_atomiquement(page, html); !ecrit)
    throw std::runtime_error("page du visuel non écrite : " + ecrit.erreur().message);
  // Hands the browser already found to each pass, so the search is not repeated and all the passes
  // use the same one.
  tools::PassesFroides passes(options_.delai, reglages_du_visuel(),
                              [navigateur] { return navigateur; });
  const auto [largeur_px, hauteur_px] = format.px();
  // The window never goes below the minimum width, even for a narrow visual; the format's own size
  // is given to png_de_la_capture along with the capture. Rounding up keeps a fractional last
  // pixel inside: 321.3 becomes 322.
  const int fenetre_l = std::max(FENETRE_MIN_DU_VISUEL, static_cast<int>(std::ceil(largeur_px)));
  const int fenetre_h = static_cast<int>(std::ceil(hauteur_px));
  // Captures a copy of the stop event, which the passes query to learn whether the run has been
  // cancelled.
  const tools::ArretDuRendu arret = [evenement = contexte.arret] { return evenement.est_leve(); };
  const std::int64_t etapes = format.impression ? 3 : 2;

  contexte.avancer(1, etapes, "mesure du visuel");
  std::optional<commun::Json> mesures;
  // A failed measuring pass does not end the run. `mesures` stays empty, and the answer later says
  // that the measuring failed instead of announcing a clean result.
  if (const auto dom = passes.dom(page, fenetre_l, fenetre_h, arret)) mesures = application::visuels_du_navigateur::mesures_du_dom(*dom, jeton);

  contexte.avancer(2, etapes, "image du visuel");
  // CSS counts 96 pixels to the inch, so the ratio yields the print resolution without changing
  // the layout: 300 dots per inch would give a scale of 3.125.
  const double echelle = format.impression ? PPP_IMPRESSION / 96.0 : 1.0;
  const fs::path capture = dossier.chemin() / "capture.png";
  // On this return `liberer` removes the reserved PNG, still empty, and the working folder is
  // separate from the user's.
  if (!passes.capture(page, fenetre_l, fenetre_h, echelle, capture, arret)) return echec(RIEN_DE_RENDU_DU_VISUEL);
  auto octets = tools::png_de_la_capture(capture, largeur_px, hauteur_px, echelle,
                                         format.impression ? PPP_IMPRESSION : 96);
  if (!octets) return echec(RIEN_DE_RENDU_DU_VISUEL);
  if (auto ecrit = commun::ecrire_atomiquement(png, *octets); !ecrit)
    throw std::runtime_error("visuel non écrit : " + ecrit.erreur().message);
  // Set only after the write succeeded. From here on the PNG is kept, even if a later step of the
  // print throws.
  png_ecrit = true;
  std::vector<std::string> produits{png.string()};

  // The print: the page, or with the marks the printer's sheet.
  const bool traits = format.impression && a.booleen("print_marks");
  if (format.impression) {
    contexte.avancer(3, etapes, "PDF du visuel");
    fs::path a_imprimer = page;
    if (traits) {
      a_imprimer = dossier.chemin() / "impression.html";
      // The sheet is a second page with its marks, built without the adjusting script since it is
      // not measured; it reuses the nonce of the first page.
      if (auto ecrit = commun::ecrire_atomiquement(a_imprimer, vn::page(a, format, true, {}, nonce)); !ecrit)
        throw std::runtime_error("planche du visuel non écrite : " + ecrit.erreur().message);
    }
    const fs::path imprime = dossier.chemin() / "impression.pdf";
    // A print that fails is not fatal: the PNG is already delivered, and the PDF is simply left
    // out of the files produced.
    if (passes.impression(a_imprimer, imprime, arret)) {
      if (traits) {
        // Only the sheet with marks needs boxes, to tell the printer where the bleed and the cut
        // lie. They are set on the temporary file, before it is copied, so a failure here leaves
        // no PDF in the user's folder.
        const auto posees = knowledge::fixer_les_boites(imprime, [&](const knowledge::Boite& media) {
          return boites_de_la_planche(media, format.largeur, format.hauteur);
        });
        if (!posees) throw std::runtime_error("boîtes du PDF non posées : " + posees.erreur().message);
      }
      std::ifstream flux(imprime, std::ios::binary);
      const std::string pdf_octets((std::istreambuf_iterator<char>(flux)), std::istreambuf_iterator<char>());
      // An unreadable or empty print is not published. Otherwise the bytes are written under the
      // same base name as the PNG, which keeps the pair together.
      if (!flux.bad() && !pdf_octets.empty()) {
        const fs::path pdf = visuels_ / (nom + ".pdf");
        if (auto ecrit = commun::ecrire_atomiquement(pdf, pdf_octets); !ecrit)
          throw std::runtime_error("PDF du visuel non écrit : " + ecrit.erreur().message);
        produits.push_back(pdf.string());
      }
    }
  }

  // The defects measured in the render.
  const std::vector<std::string> defauts =
      mesures ? domain::visuels_du_navigateur::defauts_du_rendu(*mesures, format)
              : std::vector<std::string>{std::string(MESURES_ECHOUEES)};

  // The answer.
  std::string texte = "Visuel rendu : " + joindre_les_textes(produits, " et ") + " — " + std::string(format.libelle);
  if (format.impression) {
    texte += ", " + std::to_string(PPP_IMPRESSION) + " ppp, PDF vectoriel en RVB";
    if (traits)
      texte += " ; le PDF d'impression porte un fond perdu de " + std::to_string(static_cast<int>(vn::FOND_PERDU_MM)) +
               " mm et des traits de coupe";
  }
  texte += ".";
  // The reassuring sentence needs an empty list, which a failed measurement cannot give: it puts
  // MESURES_ECHOUEES there as its single entry.
  if (defauts.empty()) {
    texte += "\nContrôles du code : rien ne déborde ni ne se chevauche, contraste suffisant.";
  } else {
    texte += "\nÀ corriger (mesuré dans le rendu) :";
    for (const auto& d : defauts) texte += "\n- " + d;
  }
  kernel::ResultatOutil resultat;
  resultat.ok = true;
  resultat.mutation = true;
  resultat.fichiers_produits = produits;
  if (contexte.voit_les_images) {
    // The image is attached only for a model that can see it, and a view that cannot be made does
    // not fail the run, the files being already written.
    if (auto vue = tools::vue_d_une_image(png.string())) resultat.images.push_back(std::move(*vue));
    texte += "\n" + std::string(REGARDE_L_IMAGE);
  }
  resultat.contenu = std::move(texte);
  return resultat;
}

}  // namespace orvalin::video::adapters
