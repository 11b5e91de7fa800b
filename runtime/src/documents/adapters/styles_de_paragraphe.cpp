/*
 * Builds a theme's sheet of named paragraph styles, breaks text into lines under one of those
 * styles, and draws the lines on a canvas. Text goes through `passages_de`, which replaces what
 * the face cannot draw and separates bold from normal, then through `Casseur`, which fills the
 * lines of a `ParagrapheCompose`. `dessiner` later reads those lines and their stored widths
 * without breaking them again. Layout and drawing resolve a face name in the same way, with the
 * same Helvetica fallback, so both must change together or words would be drawn in another face
 * than the one measured.
 */
#include "documents/adapters/styles_de_paragraphe.hpp"

#include <map>
#include <memory>
#include <stdexcept>
#include <unicode/utf8.h>

#include "documents/adapters/cadre_de_page.hpp"
#include "documents/adapters/modeles.hpp"
#include "documents/domain/design.hpp"
#include "documents/domain/style.hpp"
#include "documents/domain/textes_rendus.hpp"
#include "documents/domain/typographie.hpp"

namespace orvalin::documents::adapters {

namespace {

// Calls `f(c, debut, fin)` for each character of the text, with its byte range.
template <typename F>
void chaque_caractere(std::string_view texte, F&& f) {
  const auto* octets = reinterpret_cast<const std::uint8_t*>(texte.data());
  // ICU's macros index with signed 32-bit offsets, so the text's size must fit in one.
  const auto taille = static_cast<std::int32_t>(texte.size());
  for (std::int32_t i = 0; i < taille;) {
    const std::int32_t debut = i;
    UChar32 lu = 0;
    // Moves `i` past the character it reads and gives a negative value for ill-formed UTF-8, so
    // the loop advances even on broken input.
    U8_NEXT(octets, i, taille, lu);
    // An ill-formed sequence reaches `f` as U+FFFD, with the byte range it really takes in the
    // text.
    f(lu < 0 ? char32_t{0xFFFD} : static_cast<char32_t>(lu), static_cast<std::size_t>(debut),
      static_cast<std::size_t>(i));
  }
}

// True for an empty text, so an empty replacement would count as drawable in `sur_la_face`.
bool dessine_tout(const CouvertureDeFace& couverture, std::string_view texte) {
  bool oui = true;
  chaque_caractere(texte, [&](char32_t c, std::size_t, std::size_t) { oui = oui && couverture.dessine(c); });
  return oui;
}

}  // namespace

// An unregistered name gets the Windows-1252 coverage, in step with the layout and the drawing,
// which use `HELVETICA.normale` for such a name.
const CouvertureDeFace& couverture_de_la_face(std::string_view face) {
  if (face_standard(face)) return CouvertureDeFace::windows_1252();
  const auto chargee = face_enregistree(face);
  return chargee ? couverture_de(*chargee) : CouvertureDeFace::windows_1252();
}

std::set<char32_t> glyphes_absents(std::string_view texte, std::string_view police) {
  // Without a font name, the body font of a default document style's theme is checked.
  const std::string nom = police.empty() ? theme_de(domain::StyleDocument{}).police_corps : std::string(police);
  const Polices faces = polices_de(nom);
  // The title face is checked beside the three body faces because headings and some labels are set
  // in it.
  const std::array<const CouvertureDeFace*, 4> couvertures{
      &couverture_de_la_face(faces.normale), &couverture_de_la_face(faces.grasse),
      &couverture_de_la_face(faces.italique), &couverture_de_la_face(faces.titres)};
  return glyphes_absents(texte, couvertures);
}

// Gives a text whose characters the face can draw: each missing one becomes the first listed
// replacement that the face draws in full, or else "?". A text already covered comes back
// unchanged, without the character-by-character rebuild.
std::string sur_la_face(std::string_view texte, std::string_view face) {
  const CouvertureDeFace& couverture = couverture_de_la_face(face);
  if (dessine_tout(couverture, texte)) return std::string(texte);
  std::string sur;
  sur.reserve(texte.size());
  chaque_caractere(texte, [&](char32_t c, std::size_t debut, std::size_t fin) {
    if (couverture.dessine(c)) {
      sur.append(texte.substr(debut, fin - debut));
      return;
    }
    for (const auto& [caractere, repli] : REPLIS_DE_GLYPHES) {
      // A replacement can hold several characters, and one missing glyph among them rules it out;
      // the search then goes on to the next entry for the same character.
      if (caractere == c && dessine_tout(couverture, repli)) {
        sur.append(repli);
        return;
      }
    }
    sur.push_back('?');
  });
  return sur;
}

// --- Paragraph styles --------------------------------------------------------------

const StyleDeParagraphe& FeuilleDeStyles::operator[](std::string_view nom) const {
  // A linear search by exact name; an unknown name throws rather than falling back to the body
  // style.
  for (const StyleDeParagraphe& style : styles_)
    if (style.nom == nom) return style;
  throw std::out_of_range("style de paragraphe inconnu : " + std::string(nom));
}

// Every size, leading and space derives from the body size `t` or from the theme's roles, apart
// from a few fixed point values. With `t` at 10, a table cell is set at 8.8 on a leading of 12.2.
FeuilleDeStyles styles_de(const domain::Theme& theme) {
  const double t = theme.taille_corps;
  const double L = t * theme.interligne;
  const domain::Roles R = domain::roles(theme);
  const Polices corps_faces = polices_de(theme.police_corps);
  const std::string titre = titres_de(theme).titres;
  const Couleur texte = domain::couleur_de(theme.texte);
  const Couleur discret = domain::couleur_de(theme.discret);
  const Couleur primaire = domain::couleur_de(theme.primaire);
  const Couleur encre_titres = domain::encre_des_titres(theme);
  const Couleur encre_primaire = domain::encre_sur(theme);
  const bool retrait = theme.paragraphes == "retrait";

  StyleDeParagraphe corps{.nom = "corps", .face = corps_faces.normale, .taille = t, .interligne = L,
                          .couleur = texte, .apres = 0.5 * t};
  // Only a parent for the headings and the contents title: it never enters the sheet, and still
  // bears the name "corps" until `ajouter` renames the copy.
  StyleDeParagraphe base_des_titres = corps;
  base_des_titres.face = titre;
  base_des_titres.avec_le_suivant = true;
  base_des_titres.apres = 0.0;

  std::vector<StyleDeParagraphe> styles;
  styles.reserve(NOMS_DES_STYLES.size());
  // A style built on `parent`, changed by `regler`.
  const auto ajouter = [&](std::string nom, const StyleDeParagraphe& parent, auto regler) {
    // Copies the parent first, so a field that `regler` leaves alone keeps the parent's value.
    StyleDeParagraphe style = parent;
    style.nom = std::move(nom);
    regler(style);
    styles.push_back(std::move(style));
  };
  const auto titre_de_niveau = [&](int niveau, double taille, double interligne, const Couleur& couleur) {
    // Captured by value because the returned function outlives the parameters of this call.
    // `niveau` counts from 1 and must have an entry in `ESPACES_DES_TITRES`.
    return [=](StyleDeParagraphe& s) {
      s.taille = taille;
      s.interligne = interligne;
      s.couleur = couleur;
      s.avant = ESPACES_DES_TITRES[niveau - 1].avant * t;
      s.apres = ESPACES_DES_TITRES[niveau - 1].apres * t;
    };
  };

  styles.push_back(corps);
  ajouter("titre_doc", base_des_titres, [&](StyleDeParagraphe& s) {
    s.taille = R.titre_du_document;
    // Leading in the ratio 29 to 24: a 24-point title gets 29 points.
    s.interligne = s.taille * 29.0 / 24.0;
    s.couleur = encre_titres;
    s.apres = 4.0;
  });
  ajouter("h1", base_des_titres, titre_de_niveau(1, R.section, R.section * 1.25, encre_titres));
  ajouter("h2", base_des_titres, titre_de_niveau(2, R.sous_section, R.sous_section * 1.27, encre_titres));
  ajouter("h3", base_des_titres, titre_de_niveau(3, R.intertitre, 1.4 * t, texte));
  ajouter("cellule", corps, [&](StyleDeParagraphe& s) {
    s.taille = 0.88 * t;
    s.interligne = 1.22 * t;
    s.apres = 0.0;
  });
  ajouter("texte", corps, [&](StyleDeParagraphe& s) {
    // Paragraphs are told apart by an indent or by a gap: with `t` at 10, "retrait" gives a
    // 15-point first-line indent and 2.5 points after, any other value no indent and 5 points
    // after.
    s.apres = retrait ? 0.25 * t : 0.5 * t;
    s.retrait_premiere_ligne = retrait ? 1.5 * t : 0.0;
  });
  ajouter("entete", corps, [&](StyleDeParagraphe& s) {
    s.face = corps_faces.grasse;
    s.taille = 0.88 * t;
    s.interligne = 1.18 * t;
    s.couleur = theme.tableaux == "plein" ? encre_primaire : primaire;
    s.apres = 0.0;
  });
  ajouter("libelle", corps, [&](StyleDeParagraphe& s) {
    s.face = corps_faces.grasse;
    s.taille = 0.88 * t;
    s.interligne = 1.22 * t;
    s.couleur = encre_titres;
    s.apres = 0.0;
  });
  ajouter("encadre_titre", corps, [&](StyleDeParagraphe& s) {
    s.face = titre;
    s.taille = 1.05 * t;
    s.interligne = L;
    s.couleur = theme.encadres == "plein" ? encre_primaire : primaire;
    s.apres = 0.35 * t;
  });
  ajouter("encadre", corps, [&](StyleDeParagraphe& s) {
    s.couleur = theme.encadres == "plein" ? encre_primaire : texte;
    s.apres = 0.0;
  });
  ajouter("citation", corps, [&](StyleDeParagraphe& s) {
    s.face = corps_faces.italique;
    s.couleur = discret;
    s.apres = 0.3 * t;
    s.retrait_gauche = 1.6 * t;
  });
  ajouter("legende", corps, [&](StyleDeParagraphe& s) {
    s.face = corps_faces.italique;
    s.taille = 0.82 * t;
    s.interligne = 1.15 * t;
    s.couleur = discret;
    s.apres = 0.0;
    s.alignement = Alignement::centre;
  });
  ajouter("titre_figure", corps, [&](StyleDeParagraphe& s) {
    s.face = titre;
    s.taille = 0.95 * t;
    s.interligne = 1.2 * t;
    s.apres = 0.0;
  });
  ajouter("lecture_figure", corps, [&](StyleDeParagraphe& s) {
    s.taille = 0.88 * t;
    s.interligne = 1.2 * t;
    s.avant = 0.0;
    s.apres = 0.0;
  });
  ajouter("source", corps, [&](StyleDeParagraphe& s) {
    s.taille = R.source;
    s.interligne = s.taille * 1.3;
    s.couleur = discret;
    s.avant = 2.0;
    s.apres = 0.0;
  });
  ajouter("titre_tableau", corps, [&](StyleDeParagraphe& s) {
    s.face = titre;
    s.taille = 0.9 * t;
    s.interligne = 1.2 * t;
    s.couleur = encre_titres;
    s.apres = 0.35 * t;
    s.avec_le_suivant = true;
  });
  ajouter("sommaire", base_des_titres, [&](StyleDeParagraphe& s) {
    s.taille = 2.0 * t;
    s.interligne = 2.5 * t;
    s.couleur = encre_titres;
    s.apres = 1.2 * t;
  });
  ajouter("toc1", corps, [&](StyleDeParagraphe& s) {
    s.face = titre;
    s.interligne = 1.3 * t;
    s.couleur = encre_titres;
    s.avant = 0.55 * t;
    s.apres = 0.0;
  });
  ajouter("toc2", corps, [&](StyleDeParagraphe& s) {
    s.taille = 0.92 * t;
    s.interligne = 1.25 * t;
    s.apres = 0.0;
    s.retrait_gauche = 1.6 * t;
  });
  return FeuilleDeStyles(std::move(styles));
}

// --- Paragraphs --------------------------------------------------------------------

std::vector<Passage> passages_de(std::string_view texte, std::string_view face) {
  // Glyphs are replaced after `insecable`, so that whatever it puts into the text is checked
  // against the face too.
  const std::string sur = sur_la_face(domain::insecable(texte), face);
  std::vector<Passage> passages;
  const auto ajouter = [&](std::string_view morceau, const std::string& sa_face) {
    if (morceau.empty()) return;
    // Neighbouring pieces in one face are joined, so passages change only where the face does.
    if (!passages.empty() && passages.back().face == sa_face)
      passages.back().texte.append(morceau);
    else
      passages.push_back({std::string(morceau), sa_face});
  };
  const std::string normale(face);
  if (sur.find("**") == std::string::npos) {
    ajouter(sur, normale);
    return passages;
  }
  // Without a bold face the bold pieces take the normal one, and the joining above then gives a
  // single passage.
  const std::string grasse = gras_de(face).value_or(normale);
  for (const domain::Morceau& m : domain::en_morceaux(sur)) ajouter(m.texte, m.gras ? grasse : normale);
  return passages;
}

namespace {

// A word: the pieces between two ordinary spaces, possibly in several faces.
struct Mot {
  std::vector<Fragment> morceaux;
  double largeur = 0.0;
};

// Fills lines greedily from pieces, spaces and breaks given in reading order. A word is held back
// until a space, a break or `finir` ends it, since its full width decides its line. The paragraph
// and the measurer are held by reference and must outlive this object.
class Casseur {
 public:
  // Opens the first line at once: the other methods rely on `lignes.back()` existing.
  Casseur(ParagrapheCompose& p, const Mesureur& mesureur) : p_(p), mesureur_(mesureur) { nouvelle_ligne(); }

  // Looked up once per name, then kept for the whole paragraph. `HELVETICA.normale` must be
  // registered, as the pointer is dereferenced directly.
  const FaceChargee& face(const std::string& nom) {
    auto it = faces_.find(nom);
    if (it == faces_.end()) {
      auto chargee = face_enregistree(nom);
      if (!chargee) chargee = face_enregistree(HELVETICA.normale);
      it = faces_.emplace(nom, std::move(chargee)).first;
    }
    return *it->second;
  }
  double mesure(const std::string& face_nom, std::string_view texte) {
    return mesureur_.largeur(face(face_nom), texte, p_.style.taille);
  }

  // A piece of a word in a face, added to the word in progress.
  void morceau(std::string_view texte, const std::string& face_nom) {
    if (texte.empty()) return;
    const double l = mesure(face_nom, texte);
    mot_.morceaux.push_back({std::string(texte), face_nom, l});
    mot_.largeur += l;
  }
  // An ordinary space in a face: it ends the word in progress.
  void espace(const std::string& face_nom) {
    placer_le_mot();
    espace_face_ = face_nom;
    // The space is only noted here and laid with the next word. Leading and trailing spaces
    // therefore vanish, and a run of spaces counts as one, in the face of the last.
    espace_en_attente_ = !p_.lignes.back().fragments.empty();
  }
  // Two breaks in a row leave an empty line between them.
  void saut() {
    placer_le_mot();
    nouvelle_ligne();
  }
  // Must be called after the last piece, or the final word would be missing from the lines.
  void finir() { placer_le_mot(); }

 private:
  // Room on the current line. With a width of 200, a left indent of 16 and a first-line indent of
  // 15, the first line offers 169 and the later ones 184. A line opened by a break counts as a
  // later one.
  double place() const {
    const double retraits = p_.style.retrait_gauche + (p_.lignes.size() == 1 ? p_.style.retrait_premiere_ligne : 0.0);
    return std::max(0.0, p_.largeur - retraits);
  }
  void nouvelle_ligne() {
    p_.lignes.emplace_back();
    espace_en_attente_ = false;
  }
  void placer_le_mot() {
    if (mot_.morceaux.empty()) return;
    Ligne* ligne = &p_.lignes.back();
    double espace = 0.0;
    if (espace_en_attente_ && !ligne->fragments.empty()) espace = mesure(espace_face_, " ");
    // With 100 of room, a line at 60, a space of 3 and a word of 40 make 103, so the word opens a
    // new line and the space is dropped.
    if (!ligne->fragments.empty() && ligne->largeur + espace + mot_.largeur > place()) {
      nouvelle_ligne();
      // Taken again because adding a line can move the vector's storage.
      ligne = &p_.lignes.back();
      espace = 0.0;
    }
    // A space measured at zero width is still laid, which keeps the two words apart in the drawn
    // text.
    if (espace > 0.0 || (espace_en_attente_ && !ligne->fragments.empty())) {
      ligne->fragments.push_back({" ", espace_face_, espace});
      ligne->largeur += espace;
    }
    espace_en_attente_ = false;
    if (ligne->largeur + mot_.largeur <= place()) {
      for (Fragment& f : mot_.morceaux) ligne->fragments.push_back(std::move(f));
      ligne->largeur += mot_.largeur;
    } else {
      // Reached only on an empty line: a word that did not fit behind others has just been moved
      // to a fresh one.
      couper_le_mot();
    }
    // Cleared, not replaced: the word's storage serves the next word.
    mot_.morceaux.clear();
    mot_.largeur = 0.0;
  }
  // A word wider than a whole line, laid character by character: each line
  // takes as many characters as fit, at least one.
  void couper_le_mot() {
    for (const Fragment& f : mot_.morceaux) {
      std::size_t debut = 0;
      const auto* octets = reinterpret_cast<const std::uint8_t*>(f.texte.data());
      const auto taille = static_cast<std::int32_t>(f.texte.size());
      std::int32_t i = 0;
      double largeur_prise = 0.0;
      while (i < taille) {
        std::int32_t suivant = i;
        // Steps over a whole UTF-8 character, so a cut never falls inside one.
        U8_FWD_1(octets, suivant, taille);
        const std::string_view essai(f.texte.data() + debut, static_cast<std::size_t>(suivant) - debut);
        // The piece is measured whole from `debut` each time, rather than by adding up characters,
        // so its width is that of the text as it will be laid.
        const double l = mesure(f.face, essai);
        Ligne& ligne = p_.lignes.back();
        // The second condition guarantees progress: a character wider than an empty line is
        // accepted there instead of opening lines forever. With 10 of room and characters 4 wide,
        // "abcde" gives "ab", "cd" and "e".
        if (ligne.largeur + l > place() && (static_cast<std::size_t>(i) > debut || !ligne.fragments.empty())) {
          // When even the first character of a fragment does not fit behind the previous one, this
          // piece is empty, `poser` ignores it and only the line changes.
          poser(f.texte.substr(debut, static_cast<std::size_t>(i) - debut), f.face, largeur_prise);
          nouvelle_ligne();
          debut = static_cast<std::size_t>(i);
          largeur_prise = 0.0;
          continue;  // the same character again, on the new line
        }
        largeur_prise = l;
        i = suivant;
      }
      // The remainder leaves its line open, so the next fragment or word can follow on it.
      poser(f.texte.substr(debut), f.face, largeur_prise);
    }
  }
  void poser(std::string texte, const std::string& face_nom, double largeur) {
    if (texte.empty()) return;
    Ligne& ligne = p_.lignes.back();
    ligne.fragments.push_back({std::move(texte), face_nom, largeur});
    ligne.largeur += largeur;
  }

  ParagrapheCompose& p_;
  const Mesureur& mesureur_;
  std::map<std::string, std::shared_ptr<const FaceChargee>, std::less<>> faces_;
  Mot mot_;
  bool espace_en_attente_ = false;
  std::string espace_face_;
};

}  // namespace

ParagrapheCompose paragraphe(std::string_view texte, const StyleDeParagraphe& style, double largeur,
                      const Mesureur& mesureur) {
  ParagrapheCompose p{.style = style, .largeur = largeur, .lignes = {}};
  Casseur casseur(p, mesureur);
  for (const Passage& passage : passages_de(texte, style.face)) {
    std::size_t debut = 0;
    const std::string_view t = passage.texte;
    // Runs one step past the end to hand over the last piece. The word is not ended there, so
    // "ab**cd**" stays one word in two faces. Only the ordinary space and the line feed separate;
    // a no-break space stays inside its word.
    for (std::size_t i = 0; i <= t.size(); ++i) {
      if (i < t.size() && t[i] != ' ' && t[i] != '\n') continue;
      casseur.morceau(t.substr(debut, i - debut), passage.face);
      if (i < t.size()) {
        if (t[i] == ' ')
          casseur.espace(passage.face);
        else
          casseur.saut();
      }
      debut = i + 1;
    }
  }
  casseur.finir();
  // An empty text has no line at all, while one made only of spaces keeps its single empty line.
  if (p.lignes.size() == 1 && p.lignes.front().fragments.empty() && texte.empty()) p.lignes.clear();
  return p;
}

// Draws downwards from `haut`, with y growing upwards, and returns the height so that the caller
// can place what follows.
double dessiner(Canevas& canevas, const ParagrapheCompose& p, double x, double haut) {
  const StyleDeParagraphe& s = p.style;
  const double hauteur = p.hauteur();
  // Paired with `restaurer` at the end, so the clipping does not reach later drawing.
  canevas.sauver();
  // Kept within the frame's width; a size of room above and below for accents and descenders.
  canevas.decouper({x, haut - hauteur - s.taille, p.largeur, hauteur + 2.0 * s.taille});
  std::map<std::string, std::shared_ptr<const FaceChargee>, std::less<>> faces;
  for (std::size_t n = 0; n < p.lignes.size(); ++n) {
    const Ligne& ligne = p.lignes[n];
    // The same indents as in `Casseur::place`; a change to one must be made in the other, or lines
    // would overrun or sit off their alignment.
    const double retrait = s.retrait_gauche + (n == 0 ? s.retrait_premiere_ligne : 0.0);
    const double place = std::max(0.0, p.largeur - retrait);
    double gauche = x + retrait;
    if (s.alignement == Alignement::centre) gauche += (place - ligne.largeur) / 2.0;
    if (s.alignement == Alignement::droite) gauche += place - ligne.largeur;
    // The baseline sits a size below the line's top, the rest of the leading under it.
    const double base = haut - static_cast<double>(n) * s.interligne - s.taille;
    // The line's words and spaces in one face are drawn at once: the canvas
    // shapes them one by one as the measurer did, so each word lands where it
    // was measured, and the text is one operation of the PDF page, not one a
    // word (every canvas call waits for cairo's process-wide lock).
    std::string suite;
    const FaceChargee* face_de_la_suite = nullptr;
    const auto dessiner_la_suite = [&] {
      // Moves on by the width the canvas returns, so the next face starts where this run ended.
      if (face_de_la_suite && !suite.empty())
        gauche += canevas.texte(gauche, base, suite, *face_de_la_suite, s.taille, s.couleur);
      suite.clear();
    };
    for (const Fragment& f : ligne.fragments) {
      auto it = faces.find(f.face);
      if (it == faces.end()) {
        auto chargee = face_enregistree(f.face);
        if (!chargee) chargee = face_enregistree(HELVETICA.normale);
        it = faces.emplace(f.face, std::move(chargee)).first;
      }
      // Compares the loaded faces, not their names, so two names resolved to the same face stay in
      // one run. The pending text must be drawn before the face changes.
      if (it->second.get() != face_de_la_suite) {
        dessiner_la_suite();
        face_de_la_suite = it->second.get();
      }
      suite += f.texte;
    }
    // Draws the line's last run, which no change of face follows.
    dessiner_la_suite();
  }
  canevas.restaurer();
  return hauteur;
}

}  // namespace orvalin::documents::adapters
