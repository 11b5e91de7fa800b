#pragma once
// Remotion projects for the tests, written into a folder the test owns. The
// framework itself is never installed: when asked, the project's
// node_modules/@remotion/cli/remotion-cli.js is a copy of the stand-in
// remotion_de_doublure/remotion-cli.js (see its header for what it reads and
// draws), so the project tools run it with the real `node` as they would run
// the real command line.
//
// A default project holds:
//   package.json      depends on remotion (`version`);
//   src/index.ts      registerRoot(RemotionRoot) imported from ./Root;
//   src/Root.tsx      one <Composition> per `compositions` entry
//                     (durationInFrames `images`, fps 30, 1920 × 1080), each
//                     component imported from ./{id};
//   src/{id}.tsx      two scenes: <Sequence from={0}> with <Fond /> and <Sol />,
//                     then <Sequence from={images / 2}> with <Fond />,
//                     <Personnage geste={geste} /> (geste a local "saluer") and
//                     <Img src={staticFile("logo.png")} />;
//   src/Fond, src/Sol, src/Personnage, src/Casse
//                     component folders, each an index.ts exporting the
//                     component of its .tsx file; Personnage has its moves
//                     catalogue in src/Personnage/gestes.ts (GESTES: saluer,
//                     marcher, montrer) and Casse throws when drawn;
//   public/logo.png   a small image;
//   doublure.json     the stand-in's map (`doublure`): Fond paints the frame
//                     navy, Sol a green band from y 800, Personnage an orange
//                     box, Casse throws.

#include <filesystem>
#include <string>
#include <vector>

#include "commun/commun.hpp"

namespace orvalin::tests {

struct ProjetRemotionDEssai {
  std::string version = "4.0.200";
  std::vector<std::string> compositions{"Demo"};
  int images = 90;  // durationInFrames of every composition
  // A node_modules folder exists; `cli` copies the stand-in into it.
  bool installe = true;
  bool cli = true;
  commun::Json doublure = carte_par_defaut();

  // The stand-in's map of the default project.
  static commun::Json carte_par_defaut();
};

// The stand-in's file in the checkout (ORVALIN_DOSSIER_DES_TESTS).
std::filesystem::path remotion_de_doublure();

// Writes the project into `dossier` (created) and answers it.
std::filesystem::path ecrire_le_projet(const std::filesystem::path& dossier, const ProjetRemotionDEssai& projet = {});

// Rewrites the project's doublure.json (cues "echouer", "bloquer", other drawings).
void ecrire_la_doublure(const std::filesystem::path& dossier, const commun::Json& doublure);

}  // namespace orvalin::tests
