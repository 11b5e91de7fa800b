#!/usr/bin/python3
"""Finds an element of the `Orvalin` window through the accessibility bus, as
a screen reader sees the page, and optionally presses it.

    accessibles.py <seconds> <role regex> <name regex> [presser|texte]

Looks again, every 200 ms, until an element of the application "Orvalin"
whose role and name the two regexes match whole is showing; prints the screen
coordinates of its centre ("x y"). With `presser`, runs its first action (a
button's click); with `texte`, prints the text it holds instead (a password
field's shows as as many bullets). Exits 1 when the time runs out, 2 when the
bus is missing.
"""
import re
import sys
import time

try:
    import gi

    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi
except (ImportError, ValueError) as e:
    print(f"accessibles : AT-SPI introuvable ({e}) : paquet gir1.2-atspi-2.0", file=sys.stderr)
    sys.exit(2)

# The page's tree is large; the window's own nodes are few levels down.
PROFONDEUR = 40


# What the last look saw, told when the time runs out: the elements of the
# role asked for, and the nodes that could not be read.
vus = {"role": set(), "erreurs": 0, "raison": ""}

# A busy machine answers the bus slowly: a read waits up to 5 s (the library's
# own default is 800 ms) before the node counts as unreadable.
Atspi.set_timeout(5000, 15000)


def chercher(noeud, role, nom, profondeur=0):
    if noeud is None or profondeur > PROFONDEUR:
        return None
    try:
        if role.fullmatch(noeud.get_role_name() or ""):
            nom_du_noeud = noeud.get_name() or ""
            montre = noeud.get_state_set().contains(Atspi.StateType.SHOWING)
            vus["role"].add(f"{nom_du_noeud!r}{'' if montre else ' (caché)'}")
            if montre and nom.fullmatch(nom_du_noeud):
                return noeud
        enfants = noeud.get_child_count()
    except gi.repository.GLib.Error as e:
        # A node that went away while it was read: skipped, its siblings are
        # still looked at, and the next look finds the new one.
        vus["erreurs"] += 1
        vus["raison"] = e.message
        return None
    for i in range(enfants):
        try:
            enfant = noeud.get_child_at_index(i)
        except gi.repository.GLib.Error as e:
            vus["erreurs"] += 1
            vus["raison"] = e.message
            continue
        trouve = chercher(enfant, role, nom, profondeur + 1)
        if trouve is not None:
            return trouve
    return None


def main() -> int:
    delai, role, nom = float(sys.argv[1]), re.compile(sys.argv[2]), re.compile(sys.argv[3])
    mode = sys.argv[4] if len(sys.argv) > 4 else ""
    limite = time.monotonic() + delai
    while True:
        # What the bus library remembers of a page that was rebuilt since
        # (a node gone, a child list changed) would make every later look
        # fail the same way: after a look that met an unreadable node, the
        # next one reads the tree afresh.
        a_relire = vus["erreurs"] > 0
        vus["role"].clear()
        vus["erreurs"] = 0
        bureau = Atspi.get_desktop(0)
        for i in range(bureau.get_child_count()):
            appli = bureau.get_child_at_index(i)
            if appli is None or appli.get_name() != "Orvalin":
                continue
            if a_relire:
                appli.clear_cache()
            trouve = chercher(appli, role, nom)
            if trouve is None:
                continue
            if mode == "texte":
                print(Atspi.Text.get_text(trouve, 0, -1) or "")
                return 0
            cadre = trouve.get_extents(Atspi.CoordType.SCREEN)
            print(cadre.x + cadre.width // 2, cadre.y + cadre.height // 2)
            if mode == "presser" and not trouve.do_action(0):
                print(f"accessibles : « {trouve.get_name()} » ne se laisse pas presser", file=sys.stderr)
                return 1
            return 0
        if time.monotonic() > limite:
            print(f"accessibles : aucun {role.pattern} « {nom.pattern} » visible", file=sys.stderr)
            print(f"accessibles : vus au dernier regard : {sorted(vus['role'])[:20]}, "
                  f"{vus['erreurs']} nœud(s) illisible(s) {vus['raison']}", file=sys.stderr)
            return 1
        time.sleep(0.2)


if __name__ == "__main__":
    sys.exit(main())
