#!/usr/bin/env python3
"""Writes docs/references-citees.md: every reference that the shipped paragraph
library of the technical-proposal agent cites in its `sources`, each with the
paragraphs citing it, for a building professional's review.

Usage: python3 scripts/references_citees.py [--check]
With --check, writes nothing and exits 1 when the committed document differs.
"""

import pathlib
import sys
import tomllib

RACINE = pathlib.Path(__file__).resolve().parent.parent
BIBLIOTHEQUE = RACINE / "runtime/data/agents/references/memoire_technique/bibliotheque"
DOCUMENT = RACINE / "docs/references-citees.md"

EN_TETE = """# Cited references

Every reference (standard, decree, order, code article, technical rule) that
the paragraph library of the technical-proposal agent cites in its `sources`,
sorted, each followed by the paragraphs resting on it, written
`trade/file/paragraph id` (files under
`runtime/data/agents/references/memoire_technique/bibliotheque/`). It is meant
for the review of a building professional: a reference that is wrong, withdrawn
or cited under another name is mended in the library, never here.

This file is generated: run `python3 scripts/references_citees.py` after any
change of the library and commit the result. The test
`DonneesLivrees.la_liste_des_references_citees_est_a_jour` fails while it is
out of date.
"""


def citations():
    """Reference -> the ids citing it, in library order (trades, files, paragraphs)."""
    par_source = {}
    for dossier in sorted(p for p in BIBLIOTHEQUE.iterdir() if p.is_dir()):
        for fichier in sorted(dossier.glob("*.toml")):
            with fichier.open("rb") as f:
                table = tomllib.load(f)
            for paragraphe in table.get("paragraphes", []):
                for source in paragraphe.get("sources", []):
                    # Blank runs (no-break spaces too) made one space, as the check reads them.
                    cle = " ".join(str(source).split())
                    if cle:
                        ident = f"{dossier.name}/{fichier.stem}/{paragraphe.get('id', '')}"
                        par_source.setdefault(cle, []).append(ident)
    return par_source


def document():
    par_source = citations()
    paragraphes = {i for ids in par_source.values() for i in ids}
    lignes = [EN_TETE, f"{len(par_source)} references, cited by {len(paragraphes)} paragraphs.", ""]
    for source in sorted(par_source):
        lignes.append(f"## {source}")
        lignes.append("")
        lignes.extend(f"- `{i}`" for i in par_source[source])
        lignes.append("")
    return "\n".join(lignes)


def main():
    texte = document()
    if "--check" in sys.argv[1:]:
        actuel = DOCUMENT.read_text(encoding="utf-8") if DOCUMENT.exists() else ""
        if actuel != texte:
            print(f"{DOCUMENT.relative_to(RACINE)} is out of date: run python3 scripts/references_citees.py",
                  file=sys.stderr)
            return 1
        return 0
    DOCUMENT.write_text(texte, encoding="utf-8")
    print(f"{DOCUMENT.relative_to(RACINE)} written")
    return 0


if __name__ == "__main__":
    sys.exit(main())
