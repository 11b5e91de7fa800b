#!/usr/bin/env python3
"""Writes runtime/data/tenders/communes.json, the commune names of each of the
101 departments in the watch's normal form, from the data package that
runtime/data/tenders/package-lock.json pins (@etalab/decoupage-administratif,
data under the Licence Ouverte, see runtime/data/tenders/LISEZMOI.md).

The package is installed by `npm ci` in a temporary folder, never in the
checkout. Kept: the current, delegated and associated communes of the 101
departments; municipal districts and the overseas collectivities (975, 977,
978, 984 to 989) are left out. A name is written as the runtime's `normaliser`
writes text (accents dropped, case folded, hyphens and apostrophes as spaces);
a name with « œ », which the normal form keeps, is written a second time with
« oe », the way titles are usually typed. The INSEE qualifier in brackets
(« Château-Chinon (Ville) ») is dropped: no title writes it.

    python3.11 scripts/communes.py              # writes the table
    python3.11 scripts/communes.py --verifier   # fails if the table differs
"""
import json
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import unicodedata

if sys.version_info[:2] != (3, 11):
    sys.exit("communes : Python 3.11 attendu, pas %d.%d" % sys.version_info[:2])

RACINE = pathlib.Path(__file__).resolve().parent.parent
DOSSIER = RACINE / "runtime/data/tenders"
CIBLE = DOSSIER / "communes.json"
PAQUET = "@etalab/decoupage-administratif"
VERSION = "6.0.0"
TYPES = {"commune-actuelle", "commune-deleguee", "commune-associee"}

# The department table's order: 01 to 19, 2A, 2B, 21 to 95, 971 to 974, 976.
DEPARTEMENTS = (["%02d" % n for n in range(1, 20)] + ["2A", "2B"] + ["%02d" % n for n in range(21, 96)]
                + ["971", "972", "973", "974", "976"])
# What the normal form of a commune name may hold.
PERMIS = re.compile(r"[a-z0-9œ]+( [a-z0-9œ]+)*")


def normaliser(texte: str) -> str:
    sans_marques = "".join(c for c in unicodedata.normalize("NFD", texte) if unicodedata.combining(c) == 0)
    plie = sans_marques.casefold()
    for separateur in "-'\u2019":
        plie = plie.replace(separateur, " ")
    return " ".join(plie.split())


def noms_de(nom: str) -> list[str]:
    n = normaliser(re.sub(r"\s*\([^)]*\)", "", nom))
    if not PERMIS.fullmatch(n):
        sys.exit("communes : « %s » donne « %s », hors de la forme normale attendue" % (nom, n))
    return [n, n.replace("œ", "oe")] if "œ" in n else [n]


def enregistrements() -> list[dict]:
    with tempfile.TemporaryDirectory(prefix="orvalin-communes-") as travail:
        for f in ("package.json", "package-lock.json"):
            shutil.copyfile(DOSSIER / f, pathlib.Path(travail) / f)
        subprocess.run(["npm", "ci", "--no-audit", "--no-fund", "--ignore-scripts", "--loglevel=error"],
                       cwd=travail, check=True, stdout=subprocess.DEVNULL)
        installe = pathlib.Path(travail) / "node_modules" / PAQUET
        version = json.loads((installe / "package.json").read_text(encoding="utf-8"))["version"]
        if version != VERSION:
            sys.exit("communes : %s %s installé, %s attendu" % (PAQUET, version, VERSION))
        return json.loads((installe / "data/communes.json").read_text(encoding="utf-8"))


def table(communes: list[dict]) -> dict[str, list[str]]:
    par_departement: dict[str, set[str]] = {code: set() for code in DEPARTEMENTS}
    for c in communes:
        if c.get("type") in TYPES and c.get("departement") in par_departement:
            par_departement[c["departement"]].update(noms_de(c["nom"]))
    vides = [code for code, noms in par_departement.items() if not noms]
    if vides:
        sys.exit("communes : aucun nom pour les départements " + ", ".join(vides))
    return {code: sorted(par_departement[code]) for code in DEPARTEMENTS}


def texte(par_departement: dict[str, list[str]]) -> str:
    # One line a department keeps the file small and its diffs readable.
    lignes = ['  "%s": %s' % (code, json.dumps(noms, ensure_ascii=False, separators=(",", ":")))
              for code, noms in par_departement.items()]
    return '{"departements": {\n' + ",\n".join(lignes) + "\n}}\n"


def main() -> None:
    contenu = texte(table(enregistrements()))
    if sys.argv[1:] == ["--verifier"]:
        if CIBLE.read_text(encoding="utf-8") != contenu:
            sys.exit("communes : %s ne correspond pas au paquet épinglé ; relancer scripts/communes.py" % CIBLE)
        return
    if sys.argv[1:]:
        sys.exit("usage : python3.11 scripts/communes.py [--verifier]")
    provisoire = CIBLE.with_suffix(".json.tmp")
    provisoire.write_text(contenu, encoding="utf-8")
    os.replace(provisoire, CIBLE)
    noms = sum(len(n) for n in json.loads(contenu)["departements"].values())
    print("communes : %d noms dans %d départements, %d octets" % (noms, len(DEPARTEMENTS), len(contenu.encode())))


if __name__ == "__main__":
    main()
