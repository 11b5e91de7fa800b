#include "support/projet_remotion_d_essai.hpp"

#include <array>
#include <cstdint>

#include "support/dossier_temporaire.hpp"
#include "support/processus.hpp"

namespace orvalin::tests {

namespace fs = std::filesystem;

namespace {

// A 2 × 2 opaque PNG.
constexpr std::array<std::uint8_t, 73> LOGO = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00,
    0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x02, 0x00, 0x00, 0x00, 0xfd, 0xd4, 0x9a, 0x73, 0x00, 0x00, 0x00, 0x10, 0x49,
    0x44, 0x41, 0x54, 0x78, 0xda, 0x63, 0xf8, 0x3a, 0x8f, 0x1b, 0x88, 0x18, 0x20, 0x14, 0x00, 0x30, 0xfe, 0x06, 0x79,
    0x61, 0xe6, 0x13, 0x39, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

std::string composition(const std::string& id, int images) {
  const std::string milieu = std::to_string(images / 2);
  return "import React from 'react';\n"
         "import {AbsoluteFill, Img, Sequence, staticFile} from 'remotion';\n"
         "import {Fond} from './Fond';\n"
         "import {Sol} from './Sol';\n"
         "import {Personnage} from './Personnage';\n\n"
         "export const " + id + ": React.FC = () => {\n"
         "  const geste = \"saluer\";\n"
         "  return (\n"
         "    <AbsoluteFill>\n"
         "      <Sequence from={0} durationInFrames={" + milieu + "}>\n"
         "        <Fond />\n"
         "        <Sol />\n"
         "      </Sequence>\n"
         "      <Sequence from={" + milieu + "} durationInFrames={" + std::to_string(images - images / 2) + "}>\n"
         "        <Fond />\n"
         "        <Personnage geste={geste} />\n"
         "        <Img src={staticFile(\"logo.png\")} />\n"
         "      </Sequence>\n"
         "    </AbsoluteFill>\n"
         "  );\n"
         "};\n";
}

}  // namespace

commun::Json ProjetRemotionDEssai::carte_par_defaut() {
  return commun::Json{
      {"Fond", {{"fond", "#1E3A8A"}}},
      {"Sol", {{"bande", {{"haut", 800}, {"couleur", "#166534"}}}}},
      {"Personnage", {{"boite", {{"x", 840}, {"y", 400}, {"l", 240}, {"h", 400}, {"couleur", "#F59E0B"}}}}},
      {"Casse", "leve"},
  };
}

fs::path remotion_de_doublure() { return dossier_des_tests() / "support" / "remotion_de_doublure" / "remotion-cli.js"; }

fs::path ecrire_le_projet(const fs::path& dossier, const ProjetRemotionDEssai& projet) {
  fs::create_directories(dossier);
  ecrire_fichier(dossier / "package.json",
                 commun::Json{{"name", "videos-de-l-entreprise"},
                              {"private", true},
                              {"dependencies",
                               {{"remotion", "^" + projet.version}, {"@remotion/cli", "^" + projet.version},
                                {"react", "18.2.0"}}}}
                     .dump(2));
  ecrire_fichier(dossier / "src" / "index.ts",
                 "import {registerRoot} from 'remotion';\nimport {RemotionRoot} from './Root';\n\n"
                 "registerRoot(RemotionRoot);\n");
  std::string imports = "import React from 'react';\nimport {Composition} from 'remotion';\n";
  std::string tags;
  for (const auto& id : projet.compositions) {
    imports += "import {" + id + "} from './" + id + "';\n";
    tags += "      <Composition\n        id=\"" + id + "\"\n        component={" + id +
            "}\n        durationInFrames={" + std::to_string(projet.images) +
            "}\n        fps={30}\n        width={1920}\n        height={1080}\n      />\n";
    ecrire_fichier(dossier / "src" / (id + ".tsx"), composition(id, projet.images));
  }
  ecrire_fichier(dossier / "src" / "Root.tsx", imports + "\nexport const RemotionRoot: React.FC = () => {\n  return (\n"
                                                         "    <>\n" + tags + "    </>\n  );\n};\n");

  ecrire_fichier(dossier / "src" / "Fond" / "Fond.tsx",
                 "import {AbsoluteFill} from 'remotion';\n\nexport const Fond = () => "
                 "<AbsoluteFill style={{backgroundColor: '#1E3A8A'}} />;\n");
  ecrire_fichier(dossier / "src" / "Fond" / "index.ts", "export {Fond} from './Fond';\n");
  ecrire_fichier(dossier / "src" / "Sol" / "Sol.tsx",
                 "export const Sol = () => (\n  <svg viewBox=\"0 0 1920 1080\">\n"
                 "    <rect x={0} y={800} width={1920} height={280} fill=\"#166534\" />\n  </svg>\n);\n");
  ecrire_fichier(dossier / "src" / "Sol" / "index.ts", "export {Sol} from './Sol';\n");
  ecrire_fichier(dossier / "src" / "Personnage" / "gestes.ts",
                 "export const GESTES = [\n  {geste: \"saluer\", titre: \"Saluer\", description: \"lève la main\"},\n"
                 "  {geste: \"marcher\", titre: \"Marcher\", description: \"avance de gauche à droite\"},\n"
                 "  {geste: \"montrer\", titre: \"Montrer\", description: \"désigne un point à sa droite\"},\n"
                 "] as const;\n\nexport type Geste = (typeof GESTES)[number][\"geste\"];\n");
  ecrire_fichier(dossier / "src" / "Personnage" / "Personnage.tsx",
                 "import {useCurrentFrame, interpolate} from 'remotion';\nimport {Geste} from './gestes';\n\n"
                 "export const Personnage: React.FC<{geste: Geste}> = ({geste}) => {\n"
                 "  const frame = useCurrentFrame();\n  const bras = interpolate(frame, [0, 15], [0, 40]);\n"
                 "  return <div data-geste={geste} style={{position: 'absolute', left: 840, top: 400, width: 240, "
                 "height: 400, transform: `rotate(${bras}deg)`}} />;\n};\n");
  ecrire_fichier(dossier / "src" / "Personnage" / "index.ts",
                 "export {Personnage} from './Personnage';\nexport {GESTES, type Geste} from './gestes';\n");
  ecrire_fichier(dossier / "src" / "Casse" / "Casse.tsx",
                 "export const Casse = () => {\n  throw new Error('Casse ne se dessine pas seule');\n};\n");
  ecrire_fichier(dossier / "src" / "Casse" / "index.ts", "export {Casse} from './Casse';\n");
  ecrire_fichier(dossier / "public" / "logo.png", std::string(LOGO.begin(), LOGO.end()));
  ecrire_la_doublure(dossier, projet.doublure);

  if (projet.installe) {
    fs::create_directories(dossier / "node_modules" / "remotion");
    if (projet.cli) {
      const fs::path cli = dossier / "node_modules" / "@remotion" / "cli" / "remotion-cli.js";
      fs::create_directories(cli.parent_path());
      fs::copy_file(remotion_de_doublure(), cli, fs::copy_options::overwrite_existing);
    }
  }
  return dossier;
}

void ecrire_la_doublure(const fs::path& dossier, const commun::Json& doublure) {
  ecrire_fichier(dossier / "doublure.json", doublure.dump(2));
}

}  // namespace orvalin::tests
