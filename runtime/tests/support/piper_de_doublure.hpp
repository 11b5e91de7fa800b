#pragma once
// A stand-in for Piper in a Piper folder of the test's own: it takes Piper's
// command line (anything else exits 2), keeps its arguments and its input
// beside it, then acts on the input: "échoue" exits 1, "attends" marks that it
// runs and waits in a child of its own until stopped, "tronque" writes a WAV
// cut short; anything else is said through espeak-ng.

#include <filesystem>
#include <fstream>
#include <string>

namespace orvalin::tests {

inline constexpr const char* DOUBLURE_DE_PIPER = R"sh(#!/bin/sh
ici=$(dirname "$0")
printf '%s\n' "$@" > "$ici/arguments"
[ "$#" -eq 8 ] && [ "$1 $3 $4 $5 $6 $7" = "-m -s 3 --length_scale 0.8 -f" ] || { echo "ligne inattendue" >&2; exit 2; }
cat > "$ici/entree"
case "$(cat "$ici/entree")" in
  *échoue*) echo "modèle illisible" >&2; echo "fin" >&2; exit 1 ;;
  *attends*) tail -f /dev/null & echo $! > "$ici/dormeur"; : > "$ici/attente"; wait; exit 0 ;;
  *tronque*) espeak-ng -v fr -w "$8.entier" -f "$ici/entree" && head -c 3000 "$8.entier" > "$8" ;;
  *) espeak-ng -v fr -w "$8" -f "$ici/entree" ;;
esac
)sh";

// Writes the stand-in program and the voice's two files into `dossier` (a
// Piper folder: "…/Orvalin/piper"), where the voice lookup finds them.
inline void installer_piper_de_doublure(const std::filesystem::path& dossier) {
  namespace fs = std::filesystem;
  fs::create_directories(dossier / "voix");
  std::ofstream(dossier / "piper", std::ios::binary) << DOUBLURE_DE_PIPER;
  fs::permissions(dossier / "piper", fs::perms::owner_all);
  std::ofstream(dossier / "voix" / "fr_FR-mls-medium.onnx", std::ios::binary) << "onnx";
  std::ofstream(dossier / "voix" / "fr_FR-mls-medium.onnx.json", std::ios::binary) << "{}";
}

}  // namespace orvalin::tests
