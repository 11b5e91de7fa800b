#!/usr/bin/python3
"""Saves the whole X screen as a PNG and says whether it shows anything.

    capture_ecran.py <out.png>

Exits 0 when the picture holds a drawn window (many colours, some of them
far apart), 1 when it is blank or nearly so, 2 when no screen can be read.
"""
import sys

try:
    import gi

    gi.require_version("Gdk", "3.0")
    from gi.repository import Gdk
except (ImportError, ValueError) as e:
    print(f"capture : GDK introuvable ({e}) : paquets python3-gi et gir1.2-gtk-3.0", file=sys.stderr)
    sys.exit(2)


def main() -> int:
    ecran = Gdk.get_default_root_window()
    if ecran is None:
        print("capture : aucun écran", file=sys.stderr)
        return 2
    largeur, hauteur = ecran.get_width(), ecran.get_height()
    image = Gdk.pixbuf_get_from_window(ecran, 0, 0, largeur, hauteur)
    if image is None:
        print("capture : écran illisible", file=sys.stderr)
        return 2
    image.savev(sys.argv[1], "png", [], [])

    # One pixel in 16 on both axes is plenty to tell a page from a flat ground.
    octets = image.get_pixels()
    pas, canaux = image.get_rowstride(), image.get_n_channels()
    couleurs = set()
    for y in range(0, hauteur, 16):
        for x in range(0, largeur, 16):
            i = y * pas + x * canaux
            couleurs.add(bytes(octets[i : i + 3]))
    clartes = [sum(c) for c in couleurs]
    ecart = max(clartes) - min(clartes)
    print(f"capture : {len(couleurs)} couleurs, écart de clarté {ecart}")
    return 0 if len(couleurs) >= 12 and ecart >= 120 else 1


if __name__ == "__main__":
    sys.exit(main())
