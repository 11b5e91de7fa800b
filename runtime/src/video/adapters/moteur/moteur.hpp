#pragma once
// The video engine: a composition laid out once, scene by scene, into placed
// scenes whose elements carry every sprite the frames need; a frame is then a
// pure function of its instant over that layout.
//
// Lengths are given for a 720-pixel short side and multiplied by the scale
// (`px`); every rounding rounds half to even, integer divisions round down.

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commun/commun.hpp"
#include "platform/platform.hpp"
#include "video/adapters/dessin/image.hpp"
#include "video/adapters/dessin/polices.hpp"
#include "video/adapters/dessin/surface.hpp"
#include "video/adapters/dessin/texte.hpp"
#include "video/adapters/moteur/fonds.hpp"
#include "video/adapters/moteur/mesure.hpp"
#include "video/adapters/moteur_video.hpp"
#include "video/domain/chartes.hpp"
#include "video/domain/composition.hpp"
#include "video/domain/mouvement.hpp"
#include "video/domain/sous_titres.hpp"
#include "video/domain/voix.hpp"

namespace orvalin::video::adapters {

using domain::Zone;

// --- Layout constants -------------------------------------------------------------

inline constexpr double SORTIE_S = 0.3;
inline constexpr double AVANCE_S = 0.12;
inline constexpr std::size_t TEXTE_COURT = 40;  // characters
inline constexpr double PHOTO_PORTRAIT_TEXTE_COURT = 0.64;
inline constexpr double PART_DU_CHIFFRE_PORTRAIT = 0.34;
inline constexpr double PART_DU_TEXTE_PORTRAIT = 0.5;
inline constexpr double REDUCTION_MIN = 0.6;
inline constexpr double TITRE_SEUL = 1.3;
// Entrance lengths, in seconds (letters per second for LETTRES_PAR_S).
inline constexpr double DUREE_ENTREE = 0.6;
inline constexpr double LETTRES_PAR_S = 28;
inline constexpr double MOT_S = 0.09;
inline constexpr double MOT_DUREE = 0.45;
inline constexpr double ECART_LISTE = 0.3;
inline constexpr double COMPTEUR_S = 1.5;
inline constexpr double SURLIGNE_S = 0.5;
inline constexpr double AVANT_S = 1.0;
inline constexpr double BALAYAGE_S = 2.5;
inline constexpr double TRACE_S = 2.6;
// The fade to black at the end of the video.
inline constexpr double FONDU_FINAL_S = 0.4;
// Render checks: the grey-level spread of a frame that is not uniform, the
// share of pixels that must differ from the bare background, the grey
// difference that counts, and the longest video.
inline constexpr double ECART_TYPE_MIN = 12.0;
inline constexpr double PART_DESSINEE_MIN = 0.002;
inline constexpr int ECART_DE_GRIS = 25;
inline constexpr double DUREE_MAX_S = 120.0;
// The least PSNR, in dB over the three channels, between a frame sent to the
// encoder and the same frame read back from the file. The encoding's own loss
// (H.264 at CRF 23 through BT.709 limited-range 4:2:0) stays above 40 dB on
// plain backgrounds and texts, and falls to 28-35 dB on photos of fine detail
// in motion at 720p, where the chroma subsampling and the quantiser take the
// finest texture. A file whose frames are damaged (red and blue swapped, a
// noisy or garbled stream) reads back at 13-14 dB, a lost or wrong frame
// lower still. 20 dB sits some 8 dB under the worst normal frame and 6 dB
// over those faults.
inline constexpr double PSNR_MIN = 20.0;

// --- Records ----------------------------------------------------------------------

// The geometry of a bar or progress chart, relative to its box.
struct Graphique {
  double largeur_barre = 0.0;
  double pas = 0.0;
  int base = 0;
  int hauteur_barres = 0;
  int hauteur_valeur = 0;
  FontePartagee fonte_valeur{};
  std::vector<Lutin> etiquettes{};
  int hauteur_rangee = 0;
  int piste = 0;
};

// A word's own sprite, placed on its letters in the whole text's sprite.
struct MotPose {
  Lutin lutin{};
  int x = 0;
  int y = 0;
};

// A placed element of a scene. Layout moves it and sets its times; drawing
// fills its caches.
struct Element {
  std::string genre;
  domain::Calque calque;
  int x = 0;
  int y = 0;
  std::optional<Lutin> lutin{};
  double debut = 0.0;
  std::string entree = "fade";
  std::string role = "body";
  Lignes lignes{};
  FontePartagee fonte{};
  Rgb teinte{255, 255, 255};
  std::string aligne = "center";
  int largeur = 0;
  int hauteur = 0;
  std::vector<Lutin> sous_lutins{};
  // Sprites made once and reused while drawing: filled by frames drawn on any
  // thread, under the engine's cache lock; an entry is never replaced.
  mutable std::map<std::string, Lutin> caches{};
  std::optional<double> sortie{};
  std::vector<MotPose> mots{};
  std::vector<Zone> segments{};
  std::optional<Lutin> repeint{};
  std::optional<Graphique> graphique{};
  std::optional<Lutin> trace{};
  std::pair<int, int> marge_trace{0, 0};
  double retard = 0.0;

  // Carries text: texte, liste, chiffre, bandeau, appel, graphique.
  bool textuel() const;
  // The scene time at which its entrance, highlight included, is over.
  double fin_d_entree() const;
};

// How a scene's background photo is framed: the file, the place it fills
// (before the 12 % margin of the motion) and the mode of `cadrer`.
struct Cadrage {
  std::string chemin;
  int largeur = 0;
  int hauteur = 0;
  std::string mode;
};

// One laid-out scene. Backgrounds are shared: scenes on the same radial glow
// or gradient hold one picture.
struct ScenePlacee {
  domain::Scene scene;
  std::shared_ptr<const Image> fond{};
  // The framed photo; null once the engine has let it go (`liberer_les_photos`),
  // when `cadrage` still tells how to frame it again.
  std::shared_ptr<const Image> photo{};
  std::optional<Cadrage> cadrage{};
  std::optional<Voile> voile{};
  std::vector<Element> elements{};
  std::vector<std::string> erreurs{};
  std::optional<Zone> boite_photo{};
  std::optional<Zone> carte{};
};

// An element's state at an instant of its scene.
struct Etat {
  double opacite = 0.0;
  double dx = 0.0;
  double dy = 0.0;
  double echelle = 1.0;
  bool operator==(const Etat&) const = default;
};

// The zones of a scene by name: top, bottom, center, left, right.
using Zones = std::map<std::string, Zone>;

// The renderer of free HTML scenes: the fragment of every free scene by its
// index, drawn at an instant by a headless browser.
class ScenesLibres {
 public:
  virtual ~ScenesLibres() = default;
  // Scene n at tau, RGB at the frame size; black when it cannot be drawn.
  virtual Image image(int n, double tau) = 0;
  // The in-page measures of scene n at tau, or nothing.
  virtual std::optional<commun::Json> mesurer(int n, double tau) = 0;
  // The latest failure's text, none while none happened.
  virtual std::optional<std::string> erreur() const = 0;
  virtual void fermer() = 0;
  // The browser running and every one it starts from now on are handed to
  // `rattacher` at once.
  virtual void rattacher(Rattacher rattacher) = 0;
};
// The failure of free scenes on a workstation without a browser.
inline constexpr std::string_view SANS_NAVIGATEUR_POUR_LES_SCENES =
    "ni Edge ni Chrome sur ce poste pour rendre la scène libre.";
using FabriqueDeScenesLibres =
    std::function<std::unique_ptr<ScenesLibres>(std::map<int, std::string> scenes, int largeur, int hauteur)>;
// On a workstation without a browser: black frames, no measures, and the
// failure "ni Edge ni Chrome sur ce poste pour rendre la scène libre." from
// the first frame or measure asked.
std::unique_ptr<ScenesLibres> scenes_sans_navigateur(std::map<int, std::string> scenes, int largeur, int hauteur);

// Hands the pages of freed memory back to the system. The allocator's
// per-thread arenas keep what decodes and frames free for later use, and
// after building an engine or over a long render they hold several times
// what is in use. Called at those few points, not per frame: the pages a
// frame needs are then faulted in again once, not at every frame.
void rendre_la_memoire_liberee();

// A picture the composition cites could not be decoded: the image library's
// own message.
class ErreurDImage : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// --- The engine -------------------------------------------------------------------

class Moteur {
 public:
  // Lays out every scene of a validated composition. Free scenes go to the
  // renderer the factory makes (none given: the browser's, `scenes_du_navigateur`,
  // which on a workstation without a browser starts nothing and fails as
  // `scenes_sans_navigateur` does).
  // Throws ErreurDImage when a cited photo or logo cannot be decoded.
  explicit Moteur(domain::Composition composition, FabriqueDeScenesLibres fabrique = {});
  Moteur(const Moteur&) = delete;
  Moteur& operator=(const Moteur&) = delete;

  // A length of n pixels at 720p at this engine's scale, rounded half to even.
  int px(double n) const;

  // --- State --------------------------------------------------------------------
  domain::Composition c;
  int largeur = 0;
  int hauteur = 0;
  bool portrait = false;
  double echelle = 1.0;
  std::vector<double> debuts{};
  double duree = 0.0;
  domain::Theme theme{};
  Rgb accent{};
  Rgb fort{};
  Rgb surface{};
  Rgb encre{};
  std::vector<ScenePlacee> scenes{};
  // Serves one thread at a time: drawing and checks take `verrou_libres`.
  std::unique_ptr<ScenesLibres> libres{};
  mutable std::mutex verrou_libres{};

  // The ragged edge of the paint transition: (x offset, y) down the frame.
  std::vector<Point> bord{};
  // Whole-frame pictures by name: "diagonale", "radial", "carte", and the flat
  // frames by colour ("uni r,g,b"), shared by the scenes that show them.
  // Drawing adds to it (the card) under `verrou_caches`, which also guards
  // every element's `caches`.
  mutable std::map<std::string, std::shared_ptr<const Image>> cache{};
  mutable std::mutex verrou_caches{};
  // The cited files that do not exist, in citation order.
  std::vector<std::string> manquants{};
  // Split scenes (by index) whose panel takes half the frame.
  std::set<int> demi_panneaux{};

  // Flags of the scene being laid out.
  bool sur_photo = false;
  std::optional<Rgb> fond_uni{};
  bool partage = false;
  bool a_gauche = false;
  bool sans_trait = false;
  // While true, measuring gives every size and draws no sprite: a text group
  // tries up to eleven sizes, and only the one kept needs its pictures.
  bool esquisse = false;

  // --- Scene layout -------------------------------------------------------------
  // (panel, photo) of split scene n.
  std::pair<Zone, Zone> panneau_et_photo(int n) const;
  Zone carte() const;
  Zone zone_de_texte(int n) const;
  ScenePlacee placer(int n);
  ScenePlacee placer_scene(int n);
  // The zone each text-like layer asks for, by layer index.
  std::map<int, std::string> positions(const domain::Scene& scene) const;
  // The elements of one text group placed in its zone, or none (and one
  // error) when no attempt fits.
  std::vector<Element> placer_groupe(int n, const std::string& zone,
                                     const std::vector<std::pair<int, domain::Calque>>& calques, Zone boite,
                                     std::vector<std::string>& erreurs);
  // Moves the rows' elements into the zone.
  void empiler(std::vector<std::vector<Element*>>& rangees, Zone zone, const std::string& nom, int hauteur,
               int ecart) const;
  void signer(std::vector<Element>& elements, int sy0, int sy1) const;
  void animer(std::vector<Element>& elements, int n) const;

  // --- Measuring ----------------------------------------------------------------
  std::optional<Element> mesurer(const domain::Calque& calque, double largeur, double facteur,
                                 const std::string& aligne, double agrandissement = 1.0);
  std::optional<Element> mesurer_texte(const domain::Calque& calque, double largeur, double facteur,
                                       const std::string& aligne, double agrandissement = 1.0);
  std::optional<std::string> traitement(const domain::Calque& calque) const;
  Image trace_du_titre(const std::string& traitement, int largeur, int hauteur) const;
  void surligner(Element& element, const std::string& texte, const std::string& mots,
                 const std::vector<PlaceDuMot>& places, const std::string& aligne) const;
  std::optional<Element> mesurer_chiffre(const domain::Calque& calque, double largeur_colonne, double facteur,
                                         int colonnes);
  int hauteur_valeur(const Element& element) const;
  std::optional<Element> mesurer_appel(const domain::Calque& calque, double largeur, double facteur);
  std::optional<Element> mesurer_contact(const domain::Calque& calque, double largeur, double facteur);
  std::optional<Element> mesurer_graphique(const domain::Calque& calque, double largeur, double hauteur,
                                           double facteur);
  // A chart value, and a figure's value times k, as shown.
  std::string nombre(double valeur, const domain::Calque& graphique) const;
  std::string valeur(const domain::Calque& chiffre, double k) const;
  Rgb lisible(Rgb couleur, const std::string& role) const;
  Rgb plus_lisible(Rgb fond) const;
  Rgb lisible_parmi(const std::vector<Rgb>& preferees, Rgb repli, const std::string& role) const;

  // --- Backgrounds and veils ----------------------------------------------------
  // (bare background, framed photo) of scene n.
  std::pair<std::shared_ptr<const Image>, std::shared_ptr<const Image>> fond(int n);
  // How scene n's background photo is framed, if it has one.
  std::optional<Cadrage> cadrage(int n) const;
  // The photo framed 12 % larger than its place, for the slow motion to always
  // have picture to show; `garder` false keeps its decoding out of the
  // process-wide cache. Throws ErreurDImage.
  static std::shared_ptr<const Image> cadrer_la_photo(const Cadrage& cadrage, bool garder = true);
  // Lets go of the framed photos, those framed again included, and of their
  // decodings in the process-wide cache, and hands the freed pages back: a
  // long render then holds only those of the scenes it is drawing. A frame
  // frames its scene's photo again, and the last `PHOTOS_GARDEES` are kept for
  // the frames that follow. Not while frames are being drawn.
  void liberer_les_photos();
  // Drops the decodings of the scenes' photos from the process-wide cache.
  void oublier_les_decodages() const;
  // Scene n's framed photo, held or framed again; null without a photo.
  std::shared_ptr<const Image> photo_de(int n) const;
  static constexpr std::size_t PHOTOS_GARDEES = 4;
  // How many photos framed again are kept from now on, the least recently
  // used let go at once: a render's two drawing threads, on neighbouring
  // instants, need those of two scenes (a transition's) rather than one per
  // checking thread.
  void garder_les_photos(std::size_t nombre) const;
  mutable std::size_t photos_gardees = PHOTOS_GARDEES;  // guarded by verrou_photos
  // The photos framed again after `liberer_les_photos`, most recent first.
  mutable std::deque<std::pair<int, std::shared_ptr<const Image>>> photos_refaites{};
  // The scenes whose photo a thread is framing again: another thread drawing
  // the same scene waits for it rather than framing it a second time.
  mutable std::set<int> photos_en_cadrage{};
  mutable std::condition_variable photo_cadree{};
  mutable std::mutex verrou_photos{};
  std::shared_ptr<const Image> diagonale(Rgb debut, Rgb fin);
  std::shared_ptr<const Image> radial(Rgb base);
  void decorer(Image& rgba, Rgb base) const;
  std::optional<Voile> voile(const std::vector<Element>& elements, const domain::Scene& scene,
                             const Image* photo) const;
  Masque bande(int haut, int bas) const;
  Masque degrade(const std::string& cote, double etendue) const;
  Rgb fond_sombre() const;
  bool lisible_sous(const Image& image, const std::vector<const Element*>& textes) const;

  // --- Media layers ---------------------------------------------------------------
  Element placer_image(const domain::Calque& calque, const Zones& zones, Zone zone_texte);
  Element placer_icone(const domain::Calque& calque, const Zones& zones) const;
  Element placer_motif(const domain::Calque& calque, const Zones& zones) const;
  Element placer_courbe(const domain::Calque& calque, Zone centre) const;
  // Draws the line chart into an RGB frame at scene time tau.
  void courbe(Image& image, const Element& element, double tau, double opacite, int decalage) const;
  Element placer_visuel(const domain::Calque& calque, Zone droite, double debut) const;
  Element placer_avant_apres(const domain::Calque& calque, Zone centre);
  std::optional<Element> placer_bandeau(const domain::Calque& calque, Zone zone_texte) const;

  // --- Boxes at rest --------------------------------------------------------------
  std::vector<Boite> boites_de_texte() const;
  std::vector<Boite> boites_d_images() const;

  // --- Element drawing ------------------------------------------------------------
  // Frames are pure functions of their instant: any number of threads may draw
  // at once; what drawing caches is a finished sprite, under `verrou_caches`.
  Etat etat(const Element& element, double tau) const;
  // Pastes a sprite's box at (round(x), round(y)) with an opacity and a scale
  // about its centre (its overhang, `debord`, lies up and left of that);
  // nothing at an opacity of 0.01 or less.
  void coller(Image& image, const Lutin& lutin, double x, double y, double opacite, double echelle = 1.0) const;
  // Draws the element at scene time tau onto the RGB frame.
  void dessiner(Image& image, const Element& element, double tau) const;
  // The treatment behind a title, revealed left to right.
  void trace(Image& image, const Element& element, double tau, double opacite, double dy) const;
  // The one-line centred sprite of a text, made once per element and text.
  const Lutin& texte_cache(const Element& element, const std::string& texte, const FontePartagee& fonte,
                           Rgb couleur) const;

  // --- Frames ---------------------------------------------------------------------
  // The RGB frame at t. `sans_texte`: the background under the texts (texts,
  // captions and the final fade left out), for the contrast check.
  Image image(double t, bool sans_texte = false) const;
  // Scene n at its local time tau.
  Image scene_a(int n, double tau, bool sans_texte = false) const;
  // From frame a to frame b at progress u by the transition `nom`.
  Image transition(const Image& a, const Image& b, const std::string& nom, double u) const;
  // Closes the free-scene session, when there is one.
  void fermer();

  // --- Checks, key frames and contact sheet ---------------------------------------
  std::vector<std::string> erreurs_de_mise_en_page() const;
  // One instant per scene of the composition, on the video's time line.
  std::vector<double> instants_cles() const;
  // The image checks; keeps the frames drawn at the key instants, PNG-encoded.
  // Scenes are checked on up to four threads. `economiser_la_memoire` (a
  // render's checks, its photos let go): the freed pages are handed back
  // every few scenes rather than once at the end.
  std::vector<Controle> controler_les_images(bool economiser_la_memoire = false);
  // The contact sheet of the key frames (drawn now when none are kept).
  // `vignettes`, by scene: a thumbnail shown in place of that key frame (the
  // frame read back from the encoded video).
  Image planche(const std::vector<std::optional<Image>>& vignettes = {});
  // The size of the contact sheet's thumbnails.
  std::pair<int, int> taille_des_vignettes() const;
  // Writes the key frames and the contact sheet (with those thumbnails) into
  // "{video}-images" beside the video and puts their paths in the report.
  void enregistrer_les_images(const std::filesystem::path& video, Rapport& rapport,
                              const std::vector<std::optional<Image>>& vignettes = {});
  // The frame number of each key instant at the composition's rate, within
  // the frames a render sends.
  std::vector<int> numeros_des_instants_cles() const;
  // The check "images encodées": the frames `numeros` (one per scene) read
  // back from the encoded video in one ffmpeg call and compared with those
  // the encoder received (`recues`, by number), each under PSNR_MIN named
  // with its scene, its key instant and its PSNR. The frames read go to
  // `vignettes` as contact-sheet thumbnails (none where unread).
  Controle controler_le_fichier(const std::filesystem::path& ffmpeg, const std::filesystem::path& video,
                                const std::vector<int>& numeros, const std::map<int, Image>& recues,
                                std::vector<std::optional<Image>>& vignettes,
                                const std::function<bool()>& arret = {}) const;
  // The key frames kept by the last check, one PNG per scene.
  std::vector<std::string> images_cles{};

  // --- Captions ---------------------------------------------------------------------
  // The caption pages with the index of the scene each shows over, in the
  // order of the voice lines, and the zone of each scene that has pages
  // (frame pixels). Empty until pages are placed; replaced whole by each
  // placing, read by drawing and checks.
  std::vector<std::pair<int, domain::Page>> pages_sous_titrees{};
  std::map<int, Zone> zones_sous_titrees{};
  // Places the caption pages of the voice lines (nothing unless the
  // composition asks for captions) and drops the kept key frames, which are
  // then drawn again with their captions. Throws WavIllisible.
  void poser_les_sous_titres(const std::vector<domain::PlaceDeVoix>& voix);
  // The caption zone of each scene that has pages, by scene index.
  std::map<int, Zone> zones_des_sous_titres() const;
  // The theme's font in bold at the captions' size times `facteur`.
  FontePartagee police_des_sous_titres(double facteur = 1.0) const;
  // Whether caption pages are placed.
  bool a_des_sous_titres() const;
  // Paints the caption page of instant t onto the frame.
  void dessiner_le_sous_titre(Image& image, double t) const;
  // The caption check, when pages are placed.
  Controle controle_des_sous_titres() const;

  // --- Render -----------------------------------------------------------------------
  // Checks, encodes through ffmpeg, measures, writes the key frames; the
  // engine is closed when it returns, whatever happens.
  Rapport rendre(const std::filesystem::path& sortie, const OptionsDeRendu& options = {});
};

// --- Layout helpers ---------------------------------------------------------------------

// Scene n of the composition, without copying the others.
domain::Scene scene_de(const domain::Composition& c, int n);
// At least one layer, every layer a text, 40 characters or fewer in all.
bool texte_court(const domain::Scene& scene);
// Rows of indexes into `elements`: consecutive figures form rows of at most
// `colonnes`; any other element is a row of its own.
std::vector<std::vector<std::size_t>> rangees(const std::vector<Element>& elements, int colonnes = 6);
// The first 40 characters of the layer's text, title, or first item.
std::string apercu(const domain::Calque& calque);
// The overlap errors of boxes of one scene.
std::vector<std::string> chevauchements(const std::vector<Boite>& boites);
// Whether any box overlaps the zone strictly.
bool recouvre(Zone zone, const std::vector<Boite>& boites);

// --- Frame helpers ----------------------------------------------------------------------

// The picture enlarged about its centre by a factor above 1, at its own size.
Image zoomer(const Image& image, double facteur);
// Under 0.2 % of the frame differs from the bare background by 25 grey levels.
bool rien_dessine(const Image& image, const Image& fond);
// The frame's grey levels spread less than ECART_TYPE_MIN.
bool image_vide(const Image& image);
// One frame of a video as RGB, through ffmpeg; none past the end or on an
// encoder error. Throws std::system_error when ffmpeg cannot start or passes 60 s.
std::optional<Image> image_d_une_video(const std::filesystem::path& ffmpeg, const std::filesystem::path& video,
                                       double instant);
// A number with a fixed count of decimals and a point, whatever the locale.
std::string decimales_fixes(double valeur, int chiffres);
// The peak signal-to-noise ratio of `b` against `a` in dB, over every byte;
// infinite when they are equal. Throws std::invalid_argument when their sizes
// differ.
double psnr(const Image& a, const Image& b);
// Frames `numeros` (frame numbers at `fps`, rising) of a video read back as
// RGB at its size, eight at most per ffmpeg call; the first ones only when
// the file ends before the others. Throws std::runtime_error with ffmpeg's
// own words when it fails, std::system_error when it cannot start or passes
// 60 s.
std::vector<Image> images_du_fichier(const std::filesystem::path& ffmpeg, const std::filesystem::path& video,
                                     const std::vector<int>& numeros, int fps, int largeur, int hauteur,
                                     const std::function<bool()>& arret = {});

}  // namespace orvalin::video::adapters
