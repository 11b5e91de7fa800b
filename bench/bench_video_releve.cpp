// The survey of a user's Remotion project reads its source files as text
// before any assembly: over a generated project of 300 .tsx/.ts files and
// about 1 MB (shared components, scenes that use them with local constants,
// props passed down, SVG parts, a catalogue of moves, a theme), the component
// blocks should take 100 ms or less, the font stack and the colours 10 ms or
// less together.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "support/dossier_temporaire.hpp"
#include "video/adapters/projet/releve.hpp"

namespace {

namespace fs = std::filesystem;
namespace projet = orvalin::video::adapters::projet;
using orvalin::tests::ecrire_fichier;

// With the four fixed files of src, these 60 and the 230 scenes make 294; the constructor pads the
// rest up to 300, so a total raised past 296 here leaves no room for padding.
constexpr int COMPOSANTS = 60;
constexpr int SCENES = 230;

// The texts differ only in the number of the exported name, which must stay "Piece" plus the
// index: the scenes import it and the file is named after it.
std::string composant(int i) {
  const std::string nom = "Piece" + std::to_string(i);
  std::string t = "import React from \"react\";\nimport { useCurrentFrame, interpolate } from \"remotion\";\n\n";
  t += "export const " + nom + " = ({ taille, couleur, geste }: { taille: number; couleur: string; geste?: string }) => {\n";
  t += "  const frame = useCurrentFrame();\n  const opacite = interpolate(frame, [0, 20], [0, 1]);\n";
  for (int k = 0; k < 12; ++k)
    t += "  const trait" + std::to_string(k) + " = taille * " + std::to_string(k + 1) + " + opacite;\n";
  t += "  return (\n    <g transform={`scale(${taille / 100})`} opacity={opacite}>\n";
  // Reads trait0 to trait9, so this bound must stay within the 12 constants declared above. For k
  // = 3 the rect takes x from trait3, that is taille * 4 + opacite, and y = 30.
  for (int k = 0; k < 10; ++k)
    t += "      <rect x={trait" + std::to_string(k) + "} y={" + std::to_string(10 * k) +
         "} width={40} height={12} fill={couleur} rx={4} />\n";
  t += "    </g>\n  );\n};\n";
  return t;
}

std::string scene(int i) {
  const int a = i % COMPOSANTS;
  // Never equal to a: the two differ by 6i + 3, which is odd, while 60 is even, so a scene never
  // imports the same component twice. Scene 0 takes Piece0 and Piece3, scene 59 takes Piece59 and
  // Piece56.
  const int b = (i * 7 + 3) % COMPOSANTS;
  const std::string pa = "Piece" + std::to_string(a);
  const std::string pb = "Piece" + std::to_string(b);
  std::string t = "import React from \"react\";\nimport { AbsoluteFill, useCurrentFrame, spring } from \"remotion\";\n";
  t += "import { " + pa + " } from \"../composants/" + pa + "\";\n";
  t += "import { " + pb + " } from \"../composants/" + pb + "\";\n";
  t += "import { palette, echelle } from \"../theme\";\nimport { Perso } from \"../personnages\";\n\n";
  t += "const MARGE = 24;\nconst TITRE = \"Chantier " + std::to_string(i) + " : isolation des combles\";\n\n";
  t += "const Panneau = ({ taille, libelle }: { taille: number; libelle: string }) => {\n";
  // A size passed down in several steps: scene 0 gives Panneau echelle(1) = 12, base becomes
  // echelle(12) = 144, and the component receives 144 * 2 + 24 = 312.
  t += "  const base = echelle(taille);\n  const largeur = base * 2 + MARGE;\n";
  t += "  return (\n    <svg width={1920} height={1080} viewBox=\"0 0 1920 1080\">\n";
  t += "      <" + pa + " taille={largeur} couleur={palette.bleu} />\n";
  t += "      <text x={MARGE} y={80} fontFamily=\"Inter, sans-serif\">{libelle}</text>\n    </svg>\n  );\n};\n\n";
  t += "export const Scene" + std::to_string(i) + " = () => {\n  const frame = useCurrentFrame();\n";
  // Odd scenes get "saluer", even ones "sauter", both names of the GESTES list; the value reaches
  // Perso through this constant and not as a literal.
  t += "  const entree = spring({ frame, fps: 30 });\n  const geste = \"" +
       std::string(i % 2 ? "saluer" : "sauter") + "\";\n";
  // The twenty constants cover every later reference: decor3, decor of i % 20 and the twenty divs.
  // Lowering this bound alone would leave names undeclared in the generated text.
  for (int k = 0; k < 20; ++k)
    t += "  const decor" + std::to_string(k) + " = entree * " + std::to_string(k) + " + MARGE;\n";
  t += "  return (\n    <AbsoluteFill style={{ backgroundColor: palette.fond, fontFamily: 'Inter, sans-serif' }}>\n";
  t += "      <Panneau taille={echelle(" + std::to_string(i % 9 + 1) + ")} libelle={TITRE} />\n";
  t += "      <" + pb + " taille={entree * 100} couleur=\"#F59E0B\" />\n";
  // Nothing in the generated project declares inconnu, so this prop has no value that can be found
  // in the text, unlike the geste given to Perso below.
  t += "      <" + pb + " taille={decor3} couleur={palette.orange} geste={inconnu} />\n";
  t += "      <Perso geste={geste} taille={decor" + std::to_string(i % 20) + "} />\n";
  for (int k = 0; k < 20; ++k)
    t += "      <div style={{ position: \"absolute\", left: decor" + std::to_string(k) + ", top: " +
         std::to_string(40 * k) + " }}>{TITRE}</div>\n";
  // The modulo must match the five photos the constructor writes under public, chantier0 to
  // chantier4.
  t += "      <Img src={staticFile(\"photos/chantier" + std::to_string(i % 5) + ".jpg\")} />\n";
  t += "    </AbsoluteFill>\n  );\n};\n";
  return t;
}

struct ProjetGenere {
  orvalin::tests::DossierTemporaire dossier;
  std::size_t octets = 0;
  int fichiers = 0;

  // Every file must go through here: the padding loop stops on the count kept here, and the
  // benchmark reports both totals.
  void ecrire(const std::string& relatif, const std::string& texte) {
    ecrire_fichier(dossier / relatif, texte);
    octets += texte.size();
    ++fichiers;
  }

  ProjetGenere() {
    for (int i = 0; i < COMPOSANTS; ++i) ecrire("src/composants/Piece" + std::to_string(i) + ".tsx", composant(i));
    for (int i = 0; i < SCENES; ++i) ecrire("src/scenes/Scene" + std::to_string(i) + ".tsx", scene(i));
    std::string theme = "export const palette = {\n  bleu: \"#1D4ED8\",\n  ciel: \"#60A5FA\",\n  orange: \"#FB923C\",\n"
                        "  fond: \"#0F172A\",\n};\nexport const echelle = (n: number) => n * 12;\n";
    ecrire("src/theme.ts", theme);
    std::string gestes = "export const GESTES = [\n";
    for (const char* g : {"saluer", "sauter", "courir", "montrer", "poser"})
      gestes += std::string("  { nom: \"") + g + "\", titre: \"Le personnage " + g + "\" },\n";
    ecrire("src/personnages/gestes.ts", gestes + "];\n");
    ecrire("src/personnages/Perso.tsx",
           "export const Perso = ({ geste, taille }: { geste: string; taille: number }) => <g />;\n");
    // The root file and its registrations, skipped as a place of blocks.
    std::string racine = "import { Composition } from \"remotion\";\n";
    for (int i = 0; i < 6; ++i)
      racine += "<Composition id=\"Scene" + std::to_string(i) + "\" durationInFrames={90} fps={30} />\n";
    ecrire("src/Root.tsx", racine);
    // Starts at 294 and writes outil294 to outil299. Both strings are built before the call raises
    // the count, so file name and exported name agree.
    while (fichiers < 300) ecrire("src/outils/outil" + std::to_string(fichiers) + ".ts",
                                  "export const outil" + std::to_string(fichiers) + " = (x: number) => x + 1;\n");
    // Written after the padding because they are counted too: placed before it, they would take
    // five of the six padding places. The reported count is therefore 305, for 300 source files.
    // Their content is three letters of text, not an image.
    for (int i = 0; i < 5; ++i) ecrire("public/photos/chantier" + std::to_string(i) + ".jpg", "jpg");
  }
};

// Built on the first call and then shared, read-only, by the three benchmarks. Google Benchmark
// may call a benchmark function several times to settle its iteration count, and the static keeps
// the project from being written again each time.
const ProjetGenere& projet_genere() {
  static const ProjetGenere p;
  return p;
}

void BM_relever_les_blocs(benchmark::State& etat) {
  // Fetched before the loop, so that writing the project stays out of the measured time; the loops
  // below do the same.
  const auto& p = projet_genere();
  std::size_t blocs = 0;
  for (auto _ : etat) {
    const auto releve = projet::relever_les_blocs(p.dossier / "src");
    blocs = releve.size();
    benchmark::DoNotOptimize(releve);
  }
  etat.counters["blocs"] = static_cast<double>(blocs);
  etat.counters["fichiers"] = p.fichiers;
  etat.counters["ko"] = static_cast<double>(p.octets) / 1024.0;
}
BENCHMARK(BM_relever_les_blocs)->Unit(benchmark::kMillisecond);

void BM_relever_les_images(benchmark::State& etat) {
  const auto& p = projet_genere();
  for (auto _ : etat) benchmark::DoNotOptimize(projet::relever_les_images(p.dossier / "src", p.dossier / "public"));
}
BENCHMARK(BM_relever_les_images)->Unit(benchmark::kMillisecond);

// The sources hold the same font stack twice in each scene, once as an attribute and once in a
// style object, and colours both in the palette and as a literal in the scenes. The time includes
// reading the files.
void BM_police_et_couleurs(benchmark::State& etat) {
  const auto& p = projet_genere();
  for (auto _ : etat) {
    // As the assembly does: the sources read once for both.
    const auto sources = projet::lire_les_sources(p.dossier / "src");
    benchmark::DoNotOptimize(projet::police_du_projet(sources));
    benchmark::DoNotOptimize(projet::couleurs_du_projet(sources));
  }
}
BENCHMARK(BM_police_et_couleurs)->Unit(benchmark::kMillisecond);

}  // namespace
