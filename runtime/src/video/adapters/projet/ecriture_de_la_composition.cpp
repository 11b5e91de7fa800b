// The three-scene composition written from the calibrated blocks, and the
// components every such composition carries.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <set>

#include "video/adapters/projet/ecriture_tsx.hpp"

namespace orvalin::video::adapters::projet {

namespace {

using commun::Json;

// A placed element fits this width…
constexpr double LARGEUR_D_ELEMENT = 800.0;
// …and is never enlarged more than this (a tiny part would fill the scene).
constexpr double AGRANDISSEMENT_MAX = 6.0;
// The text colour turns dark from this background luminance on.
constexpr double LUMINANCE_CLAIRE = 140.0;
// Abscissas of the element's centre, standing right or left of the text.
constexpr double CENTRE_A_DROITE = 1420.0;
// An element is at most 800 wide once scaled and is centred on its abscissa, so here it spans 100
// to 900 at the widest. The text box of such a scene starts at 920.
constexpr double CENTRE_A_GAUCHE = 500.0;
// The feet stand this far below the ground line, never lower than the limit,
// and there when no layer gives a ground.
constexpr double SOUS_LE_SOL = 8.0;
// A ground at 1010 would put the feet at 1018 with SOUS_LE_SOL added; the cap brings them back to
// 1000.
constexpr double PIED_MAX = 1000.0;
constexpr double PIED_SANS_SOL = 960.0;

// A text as a JavaScript string literal (a JSON string, non-ASCII as it is).
std::string litteral(std::string_view texte) { return commun::ecrire_json(Json(std::string(texte))); }

// The nearest whole number, ties to even, written without a locale.
std::string entier(double valeur) {
  // Under the default rounding mode 2.5 gives 2 and 3.5 gives 4. Going through an integer also
  // turns a result of -0.4 into "0" rather than "-0". The value must be finite and fit a long
  // long, or the conversion is undefined.
  const auto n = static_cast<long long>(std::nearbyint(valeur));
  return std::to_string(n);
}

// Exactly three decimals, written without a locale.
std::string trois_decimales(double valeur) {
  // A scale of 1.5 gives "1.500". A number too long for the buffer makes to_chars report an error,
  // and the neutral scale "1.000" is written instead.
  char tampon[64];
  const auto [fin, ec] = std::to_chars(tampon, tampon + sizeof tampon, valeur, std::chars_format::fixed, 3);
  return ec == std::errc{} ? std::string(tampon, fin) : std::string("1.000");
}

// A missing key, a value that is not a text and a scene that is not an object all read as an empty
// text, so callers test the result and not the JSON.
std::string champ(const Json& scene, const char* cle) {
  if (!scene.is_object()) return {};
  const auto it = scene.find(cle);
  return it != scene.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The order of the list is kept because it matters twice: later layers are painted over earlier
// ones, and the first layer low enough becomes the element's ground. Items that are not texts are
// dropped.
std::vector<std::string> couches_de(const Json& scene) {
  std::vector<std::string> ids;
  if (!scene.is_object()) return ids;
  const auto it = scene.find("couches");
  if (it == scene.end() || !it->is_array()) return ids;
  for (const auto& id : *it)
    if (id.is_string()) ids.push_back(id.get<std::string>());
  return ids;
}

// The pointer leads into the calibration's own map, so it holds only as long as that calibration
// lives unchanged. An unknown identifier gives null, which callers treat as "nothing to place".
const Bloc* bloc_de(const Etalonnage& etalonnage, const std::string& id) {
  const auto it = etalonnage.blocs.find(id);
  return it == etalonnage.blocs.end() ? nullptr : &it->second;
}

// Blocks and measures are looked up separately: an identifier can have a block and no measure, so
// finding one does not prove the other.
const Mesure* mesure_de(const Etalonnage& etalonnage, const std::string& id) {
  const auto it = etalonnage.mesures.find(id);
  return it == etalonnage.mesures.end() ? nullptr : &it->second;
}

// The screenshot a scene may show: a calibrated block with a file.
const Bloc* capture_de(const Etalonnage& etalonnage, const Json& scene) {
  const std::string id = champ(scene, "capture");
  const Bloc* bloc = bloc_de(etalonnage, id);
  // The measure is required here because ecrire_la_scene later reads the screenshot's frame
  // without testing the lookup again.
  if (bloc == nullptr || bloc->fichier.empty() || mesure_de(etalonnage, id) == nullptr) return nullptr;
  return bloc;
}

// With `entre` false the scene is opaque from its first frame; otherwise it goes from 0 to 1 over
// FONDU frames, counted from the start of its own Sequence. BORNE holds it at 1 afterwards.
std::string fondu_ts() {
  return R"(const Fondu: React.FC<{ entre: boolean; children: React.ReactNode }> = ({ entre, children }) => {
  const frame = useCurrentFrame();
  const opacity = entre ? interpolate(frame, [0, )" +
         std::to_string(FONDU) + R"(], [0, 1], BORNE) : 1;
  return <AbsoluteFill style={{ opacity }}>{children}</AbsoluteFill>;
};)";
}

// The transform origin is the top left corner, so a point p of the child lands at d + p * echelle.
// The dx and dy computed in ecrire_la_scene rely on exactly this. The entrance rises 80 pixels
// from frame 8 on, and the opacity is capped at 1 because it is 1.5 times the spring and this
// spring can overshoot.
std::string element_ts() {
  return R"(const Element: React.FC<{ dx: number; dy: number; echelle: number; children: React.ReactNode }> = ({
  dx,
  dy,
  echelle,
  children,
}) => {
  const frame = useCurrentFrame();
  const { fps } = useVideoConfig();
  const entree = spring({ frame: frame - 8, fps, config: { damping: 14 } });
  return (
    <div
      style={{
        position: "absolute",
        left: 0,
        top: 0,
        width: )" +
         std::to_string(LARGEUR) + R"(,
        height: )" +
         std::to_string(HAUTEUR) + R"(,
        transformOrigin: "0 0",
        opacity: Math.min(1, 1.5 * entree),
        transform: `translate(${dx}px, ${dy + (1 - entree) * 80}px) scale(${echelle})`,
      }}
    >
      {children}
    </div>
  );
};)";
}

// `animation` is compared with fixed words: "monte" slides and fades, "apparait" fades, "machine"
// types the title at 1.5 frames per character, and another word shows the text at once. A title of
// 10 characters is typed from frame 6 to frame 21, with 4 characters visible at frame 12. `haut`
// moves the title to the top of the box to leave room for the children below it.
constexpr std::string_view TEXTE_TS = R"tsx(const Texte: React.FC<{
  titre: string;
  sous: string;
  animation: string;
  couleur: string;
  gauche: number;
  largeur: number;
  aligne: "left" | "center";
  haut: boolean;
  children?: React.ReactNode;
}> = ({ titre, sous, animation, couleur, gauche, largeur, aligne, haut, children }) => {
  const frame = useCurrentFrame();
  const { fps } = useVideoConfig();
  const ressortDuTitre = spring({ frame: frame - 6, fps, config: { damping: 200 } });
  const ressortDuSous = spring({ frame: frame - 20, fps, config: { damping: 200 } });
  const entree = (ressort: number): React.CSSProperties => {
    if (animation === "monte") return { opacity: ressort, transform: `translateY(${(1 - ressort) * 40}px)` };
    if (animation === "apparait") return { opacity: ressort };
    return {};
  };
  // Typed by characters, not UTF-16 units, so an accent or an emoji is never cut;
  // an empty title still gets an increasing range.
  const lettres = Array.from(titre);
  const tapees = Math.floor(
    interpolate(frame, [6, 6 + 1.5 * Math.max(1, lettres.length)], [0, lettres.length], BORNE),
  );
  const titreVisible = animation === "machine" ? lettres.slice(0, tapees).join("") : titre;
  return (
    <div
      style={{
        position: "absolute",
        left: gauche,
        top: 100,
        bottom: 100,
        width: largeur,
        display: "flex",
        flexDirection: "column",
        justifyContent: haut ? "flex-start" : "center",
        gap: 28,
        textAlign: aligne,
        fontFamily: POLICE,
        color: couleur,
      }}
    >
      <div style={{ fontSize: 96, fontWeight: 800, lineHeight: 1.05, ...entree(ressortDuTitre) }}>{titreVisible}</div>
      {sous ? (
        <div style={{ fontSize: 48, fontWeight: 600, lineHeight: 1.25, opacity: 0.92, ...entree(ressortDuSous) }}>
          {sous}
        </div>
      ) : null}
      {children}
    </div>
  );
};)tsx";

// The custom raw string delimiter is needed because the text itself contains a parenthesis
// followed by a quote, in the shadow. `alpha` appends two digits, so the colours must be written
// "#RRGGBB": an opacity of 0.28 gives 71, hence "47". Line i is highlighted from frame 45 + 40 * i
// to 65 + 40 * i, so the second runs from 85 to 105. The genre "sourced" is compared as a literal
// and must stay equal to the one the card's lines carry; another genre shows the mention instead
// of the source.
constexpr std::string_view CARTE_TS = R"tsx(const ENCRE_CARTE = "#1B2142";

// The colour followed by its opacity as two hexadecimal digits.
const alpha = (couleur: string, a: number): string =>
  couleur +
  Math.round(Math.min(1, Math.max(0, a)) * 255)
    .toString(16)
    .padStart(2, "0");

type LigneDeCarte = { libelle: string; valeur: string; genre: string; source: string };

const Carte: React.FC<{ titre: string; lignes: LigneDeCarte[]; mention: string; bleu: string; orange: string }> = ({
  titre,
  lignes,
  mention,
  bleu,
  orange,
}) => {
  const frame = useCurrentFrame();
  const { fps } = useVideoConfig();
  const entree = spring({ frame: frame - 18, fps, config: { damping: 200 } });
  return (
    <div
      style={{
        alignSelf: "flex-start",
        width: 820,
        padding: "40px 52px",
        borderRadius: 36,
        backgroundColor: "#F7F8FC",
        boxShadow: "0 30px 80px rgba(0,0,0,0.45)",
        fontFamily: POLICE,
        color: ENCRE_CARTE,
        textAlign: "left",
        opacity: entree,
        transform: `translateY(${(1 - entree) * 40}px) rotate(${(1 - entree) * 3 - 1}deg)`,
      }}
    >
      <div style={{ fontSize: 32, fontWeight: 700 }}>{titre}</div>
      {lignes.map((ligne, i) => {
        const v = interpolate(frame, [45 + 40 * i, 65 + 40 * i], [0, 1], BORNE);
        const prouvee = ligne.genre === "sourced";
        return (
          <div key={i}>
            <div
              style={{
                height: 14,
                width: i % 2 === 0 ? 560 : 640,
                borderRadius: 7,
                backgroundColor: "#D9DDEC",
                margin: "16px 0",
              }}
            />
            <div style={{ fontSize: 40, fontWeight: 700, lineHeight: 1.2 }}>
              {`${ligne.libelle} : `}
              <span
                style={{
                  padding: "0 6px",
                  color: prouvee && v > 0.5 ? bleu : ENCRE_CARTE,
                  backgroundColor: prouvee ? "transparent" : alpha(orange, 0.28 * v),
                  borderBottom: `6px solid ${prouvee ? alpha(bleu, v) : alpha(orange, v)}`,
                }}
              >
                {ligne.valeur}
              </span>
            </div>
            <div
              style={{
                fontSize: 28,
                fontWeight: 600,
                marginTop: 6,
                opacity: v,
                transform: `translateX(${(1 - v) * 30}px)`,
                color: prouvee ? bleu : "#B86E00",
              }}
            >
              {prouvee ? `↳ ${ligne.source}` : `⚠ ${mention}`}
            </div>
          </div>
        );
      })}
    </div>
  );
};)tsx";

// The picture grows from 1 to 1.06 over the scene, and the hidden overflow keeps it inside the
// rounded frame. The lower bound of 1 on the duration keeps the interpolation range increasing.
constexpr std::string_view CAPTURE_TS =
    R"tsx(const Capture: React.FC<{ src: string; largeur: number; hauteur: number }> = ({ src, largeur, hauteur }) => {
  const frame = useCurrentFrame();
  const { fps, durationInFrames } = useVideoConfig();
  const entree = spring({ frame: frame - 18, fps, config: { damping: 200 } });
  const zoom = interpolate(frame, [0, Math.max(1, durationInFrames)], [1, 1.06], BORNE);
  return (
    <div
      style={{
        alignSelf: "flex-start",
        width: largeur,
        height: hauteur,
        backgroundColor: "#FFFFFF",
        borderRadius: 24,
        overflow: "hidden",
        boxShadow: "0 30px 80px rgba(0,0,0,0.45)",
        opacity: entree,
        transform: `translateY(${(1 - entree) * 40}px)`,
      }}
    >
      <Img
        src={src}
        style={{
          width: "100%",
          height: "100%",
          objectFit: "contain",
          transform: `scale(${zoom})`,
          transformOrigin: "30% 20%",
        }}
      />
    </div>
  );
};)tsx";

// The names this file defines at its top level. A project may export a
// component of the same name (a `Carte` or a `Texte` is common in French
// projects): the file would then declare it twice and not compile, so ours
// take the composition's name as a suffix wherever they meet an imported one.
class NomsEcrits {
 public:
  // The imports of every block the composition uses must be known before the first name is
  // written, since a definition and its uses have to receive the same name.
  NomsEcrits(const std::vector<Bloc>& importes, std::string_view nom) {
    std::set<std::string> pris;
    for (const auto& bloc : importes)
      for (const auto& [importe, module] : bloc.imports) pris.insert(importe);
    // This list, the pattern in `dans` and the top-level names of the templates go together: a
    // component added to a template must be added to both, or a clash with the project would go
    // unnoticed.
    for (const char* propre : {"POLICE", "BORNE", "Fondu", "Element", "Texte", "ENCRE_CARTE", "alpha", "LigneDeCarte",
                               "Carte", "Capture"}) {
      if (!pris.contains(propre)) continue;
      // With a composition named Demo, an imported `Carte` turns ours into `CarteDemo`, then
      // `CarteDemo_` if the project exports that one as well.
      std::string autre = propre + std::string(nom);
      while (pris.contains(autre)) autre += "_";
      renommes_[propre] = autre;
    }
  }

  std::string operator()(const std::string& propre) const {
    const auto it = renommes_.find(propre);
    return it == renommes_.end() ? propre : it->second;
  }

  // Our own text (never a block's, never the user's words) with our names renamed.
  std::string dans(std::string_view texte) const {
    if (renommes_.empty()) return std::string(texte);
    // The lookarounds match whole identifiers only: `Carte` inside `LigneDeCarte` is left to the
    // longer name, and a property after a dot is not touched. The pattern is static, so it is
    // built once.
    static const commun::Motif NOMS(
        R"re((?<![\w.$])(?:POLICE|BORNE|Fondu|Element|Texte|ENCRE_CARTE|alpha|LigneDeCarte|Carte|Capture)(?![\w$]))re");
    return NOMS.remplacer(texte, [&](const commun::Correspondance& c) {
      return (*this)(std::string(texte.substr(c.debut, c.fin - c.debut)));
    });
  }

 private:
  std::map<std::string, std::string> renommes_;
};

// What one scene writes: its placed lines and the components they need.
struct SceneEcrite {
  // The placed lines go inside the composition's JSX while the definitions must stand at the top
  // level of the module, hence two separate fields.
  std::string sequence;
  std::vector<std::string> definitions;
};

// The lines are painted in the order they are pushed: background, layers, element, then the text
// over them. `n` counts from 0 and decides the side of the element, the place of the card and the
// start time.
SceneEcrite ecrire_la_scene(int n, const Json& scene, const Etalonnage& etalonnage, const std::optional<Carte>& carte,
                            const NomsEcrits& noms) {
  SceneEcrite ecrite;
  std::vector<std::string> lignes;
  // A block may need a definition of its own besides its JSX; it is set aside in `ecrite`, and
  // only the JSX is returned for the caller to place.
  const auto placer = [&](const Bloc& bloc, const std::string& cle, std::string_view geste) {
    Pose pose = _pose(bloc, cle, geste);
    if (!pose.definition.empty()) ecrite.definitions.push_back(std::move(pose.definition));
    return std::move(pose.jsx);
  };

  const std::string fond = champ(scene, "fond");
  const std::vector<std::string> couches = couches_de(scene);
  const Mesure* du_fond = mesure_de(etalonnage, fond);
  // A background without a measure is treated as dark and gets white text. A luminance of exactly
  // 140 already gives the dark colour.
  const std::string couleur = du_fond == nullptr || du_fond->luminance < LUMINANCE_CLAIRE ? "#FFFFFF" : "#141414";

  // The background goes first so that it lies under the layers. The rank k becomes part of each
  // block's key, so in scene 1 the background is "s10", the first layer "s11" and the element
  // "s1e". Unknown identifiers are skipped but still use up their rank.
  std::vector<std::string> empilees{fond};
  empilees.insert(empilees.end(), couches.begin(), couches.end());
  for (std::size_t k = 0; k < empilees.size(); ++k)
    if (const Bloc* bloc = bloc_de(etalonnage, empilees[k]))
      lignes.push_back(placer(*bloc, "s" + std::to_string(n) + std::to_string(k), {}));

  // The text box spans the picture, or the half the element leaves free.
  int gauche = 100;
  int largeur = 1720;
  std::string aligne = "center";
  const std::string element = champ(scene, "element");
  const Bloc* bloc_element = bloc_de(etalonnage, element);
  const Mesure* mesure_element = mesure_de(etalonnage, element);
  if (bloc_element != nullptr && mesure_element != nullptr && mesure_element->cadre[2] > 0 &&
      mesure_element->cadre[3] > 0) {
    // The frame is x, y, width, height. The test above requires both sizes to be positive, since
    // they divide just below; an element with an empty frame is left out and the text keeps the
    // full width.
    const auto [x, y, w, h] = mesure_element->cadre;
    // The smallest of three limits wins: a part 200 wide could grow 4 times to reach 800, while
    // one 100 wide would reach 8 and is held at 6, provided the height allows as much.
    const double echelle =
        std::min({LARGEUR_D_ELEMENT / w, static_cast<double>(ROBOT_H) / h, AGRANDISSEMENT_MAX});
    // The ground is the first chosen layer whose top edge lies in the lower half of the picture. A
    // layer covering the whole picture starts too high to count, and without a match the feet take
    // PIED_SANS_SOL.
    const Mesure* sol = nullptr;
    for (const auto& id : couches)
      if (const Mesure* m = mesure_de(etalonnage, id); m != nullptr && m->cadre[1] > HAUTEUR / 2) {
        sol = m;
        break;
      }
    // Scenes alternate: the first and third put the element on the right, the second on the left.
    const bool a_gauche = n % 2 == 1;
    const double centre = a_gauche ? CENTRE_A_GAUCHE : CENTRE_A_DROITE;
    const double pied = sol != nullptr ? sol_en(*sol, centre) + SOUS_LE_SOL : PIED_SANS_SOL;
    // A frame with x = 600 and w = 400 at scale 2 gives 1420 - 800 * 2 = -180 on the right side,
    // so its edges land at 1020 and 1820.
    const double dx = centre - (x + w / 2.0) * echelle;
    // The bottom edge of the frame is what meets the ground: with y + h = 900 at scale 2 and no
    // ground, 960 - 1800 = -840, which brings that edge back to 960.
    const double dy = std::min(pied, PIED_MAX) - (y + h) * echelle;
    lignes.push_back("<" + noms("Element") + " dx={" + entier(dx) + "} dy={" + entier(dy) + "} echelle={" +
                     trois_decimales(echelle) + "}>" +
                     placer(*bloc_element, "s" + std::to_string(n) + "e", champ(scene, "geste")) + "</" +
                     noms("Element") + ">");
    // The box runs from 920 to 1820 beside an element on the left, or from 100 to 1000 beside one
    // on the right, so it stays clear of the 800 pixels the element may take.
    gauche = a_gauche ? 920 : 100;
    largeur = 900;
    aligne = "left";
  }

  // The card takes precedence over a screenshot chosen for the same scene. ecrire_la_composition
  // repeats this condition when it collects imports, and the two must agree, or `Capture` could be
  // used without being defined.
  const bool avec_carte = carte.has_value() && n == SCENE_DE_LA_CARTE;
  const Bloc* capture = avec_carte ? nullptr : capture_de(etalonnage, scene);
  std::string dessous;
  if (avec_carte) {
    // The element's name only: the card's texts are the user's words.
    dessous = "<" + noms("Carte") + _pose_de_la_carte(*carte).substr(std::string_view("<Carte").size());
  } else if (capture != nullptr) {
    // The lookup finds its entry because capture_de returned this block only after checking that
    // the same identifier has a measure.
    const auto& cadre = etalonnage.mesures.find(champ(scene, "capture"))->second.cadre;
    const double w = std::max(1, cadre[2]);
    const double h = std::max(1, cadre[3]);
    // The height that fills the width CAPTURE_L is taken first, then capped at CAPTURE_H. The
    // width is worked back from it as hauteur * w / h, so the proportions hold and neither limit
    // is passed.
    const double hauteur = std::min(static_cast<double>(CAPTURE_L) * h / w, static_cast<double>(CAPTURE_H));
    dessous = "<" + noms("Capture") + " src={staticFile(" + litteral(capture->fichier) + ")} largeur={" +
              entier(hauteur * w / h) + "} hauteur={" + entier(hauteur) + "} />";
  }
  // A card or a screenshot takes the place of the subtitle, which is then written as an empty text
  // and not rendered by the component.
  const std::string sous = avec_carte || capture != nullptr ? std::string() : champ(scene, "sous_titre");
  const bool haut = !dessous.empty();
  // The model's words enter as string literals inside braces, so a quote, a brace or an angle
  // bracket in a title cannot break the JSX. The colour and the alignment are chosen by the code
  // above and can be plain attributes.
  std::string texte = "<" + noms("Texte") + " titre={" + litteral(champ(scene, "titre")) + "} sous={" +
                      litteral(sous) + "} animation={" + litteral(champ(scene, "animation")) + "} couleur=\"" +
                      couleur + "\" gauche={" + std::to_string(gauche) + "} largeur={" + std::to_string(largeur) +
                      "} aligne=\"" + aligne + "\" haut={" + (haut ? "true" : "false") + "}";
  texte += haut ? ">" + dessous + "</" + noms("Texte") + ">" : " />";
  lignes.push_back(std::move(texte));

  // Each scene after the first starts FONDU frames early and lasts as much longer, so it still
  // ends at (n + 1) * SCENE. During the overlap it fades in over the end of the previous one, and
  // the total length does not change.
  const int avance = n == 0 ? 0 : FONDU;
  ecrite.sequence = "    <Sequence from={" + std::to_string(n * SCENE - avance) + "} durationInFrames={" +
                    std::to_string(SCENE + avance) + "}>\n      <" + noms("Fondu") + " entre={" +
                    (n == 0 ? "false" : "true") + "}>\n";
  for (const auto& ligne : lignes) ecrite.sequence += "        " + ligne + "\n";
  ecrite.sequence += "      </" + noms("Fondu") + ">\n    </Sequence>\n";
  return ecrite;
}

}  // namespace

// The returned text must begin with "<Carte": ecrire_la_scene cuts that prefix by its length to
// put the possibly renamed component in its place.
std::string _pose_de_la_carte(const Carte& carte) {
  // Starting from an explicit array makes a card without lines write an empty list, on which the
  // component's `map` still works.
  commun::JsonOrdonne lignes = commun::JsonOrdonne::array();
  for (const auto& ligne : carte.lignes)
    lignes.push_back(commun::JsonOrdonne{
        {"libelle", ligne.libelle}, {"valeur", ligne.valeur}, {"genre", ligne.genre}, {"source", ligne.source}});
  return "<Carte titre={" + litteral(carte.titre) + "} lignes={" +
         commun::ecrire_json(lignes, commun::FormeJson::lisible()) + "} mention={" + litteral(carte.mention) +
         "} bleu={" + litteral(carte.bleu) + "} orange={" + litteral(carte.orange) + "} />";
}

// The work goes in three steps that cannot be swapped: collect the blocks, settle the names
// against their imports, then write the scenes with those names. `nom` is written as a JavaScript
// identifier and must be a valid one. The text is returned, not saved; `fichier` only serves to
// write the imports.
std::string ecrire_la_composition(const std::vector<Json>& scenes, const Etalonnage& etalonnage,
                                  const std::filesystem::path& fichier, std::string_view police, std::string_view nom,
                                  const std::optional<Carte>& carte) {
  // Scenes beyond SCENES are ignored, and a shorter list simply gives fewer sequences.
  const int nombre = std::min(static_cast<int>(scenes.size()), SCENES);

  std::vector<Bloc> a_importer;
  // These names are used by the components and the sequences written in every composition; those
  // only a screenshot needs are added further down.
  std::vector<std::string> noms_remotion{"AbsoluteFill", "Sequence",        "interpolate",
                                         "spring",       "useCurrentFrame", "useVideoConfig"};
  bool capture = false;
  for (int n = 0; n < nombre; ++n) {
    const Json& scene = scenes[static_cast<std::size_t>(n)];
    std::vector<std::string> ids{champ(scene, "fond")};
    for (auto& id : couches_de(scene)) ids.push_back(std::move(id));
    ids.push_back(champ(scene, "element"));
    for (const auto& id : ids)
      if (const Bloc* bloc = bloc_de(etalonnage, id)) a_importer.push_back(*bloc);
    const Bloc* ecran = carte.has_value() && n == SCENE_DE_LA_CARTE ? nullptr : capture_de(etalonnage, scene);
    if (ecran != nullptr) {
      a_importer.push_back(*ecran);
      capture = true;
    }
  }
  const NomsEcrits noms(a_importer, nom);
  std::vector<SceneEcrite> ecrites;
  for (int n = 0; n < nombre; ++n)
    ecrites.push_back(ecrire_la_scene(n, scenes[static_cast<std::size_t>(n)], etalonnage, carte, noms));
  if (capture) {
    noms_remotion.emplace_back("Img");
    noms_remotion.emplace_back("staticFile");
  }

  std::string texte = "import React from \"react\";\n";
  texte += _imports(a_importer, fichier, noms_remotion) + "\n";
  texte += "\n// " + std::string(MARQUE) +
           " avec les composants de ce projet (une composition nouvelle, rien d'existant modifié).\n";
  // The font's name bypasses `dans`, so a word in it that equals one of our identifiers is not
  // renamed.
  texte += "const " + noms("POLICE") + " = " + litteral(police) + ";\n";
  // `as const` keeps the type of "clamp" literal; widened to string, it would not be accepted as
  // an interpolate option.
  texte += noms.dans("const BORNE = { extrapolateLeft: \"clamp\", extrapolateRight: \"clamp\" } as const;\n\n");
  texte += noms.dans(fondu_ts()) + "\n\n";
  texte += noms.dans(element_ts()) + "\n\n";
  texte += noms.dans(TEXTE_TS) + "\n\n";
  if (carte) texte += noms.dans(CARTE_TS) + "\n\n";
  if (capture) texte += noms.dans(CAPTURE_TS) + "\n\n";
  // The blocks' definitions are written as they are: a `Carte` in them means the project's
  // component, not ours.
  for (const auto& ecrite : ecrites)
    for (const auto& definition : ecrite.definitions) texte += definition + "\n\n";
  texte += "export const " + std::string(nom) + ": React.FC = () => (\n";
  texte += "  <AbsoluteFill style={{ backgroundColor: \"#000\" }}>\n";
  // The order of the scenes matters here: a later sequence is painted over the earlier one, which
  // is what makes its fade-in visible during the overlap.
  for (const auto& ecrite : ecrites) texte += ecrite.sequence;
  texte += "  </AbsoluteFill>\n);\n";
  return texte;
}

}  // namespace orvalin::video::adapters::projet
