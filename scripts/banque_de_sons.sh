#!/usr/bin/env bash
# Makes the sound bank of the videos, runtime/data/sons/, from ffmpeg's own
# synthesis sources (aevalsrc, anoisesrc): nothing is recorded or downloaded,
# so the sounds are ours. Each file is 48 kHz stereo Ogg Vorbis, written
# bit-exact (fixed Ogg serial, no encoder version), so running the script again
# gives the same bytes.
#   scripts/banque_de_sons.sh [output folder]
set -euo pipefail

RACINE="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
SORTIE="${1:-$RACINE/runtime/data/sons}"
FFMPEG="${FFMPEG:-ffmpeg}"
mkdir -p "$SORTIE"

# ecrire <name> <filter graph whose output is stereo or mono>
ecrire() {
  local nom="$1" graphe="$2"
  "$FFMPEG" -hide_banner -loglevel error -nostdin -y -f lavfi -i "$graphe" \
    -ar 48000 -ac 2 -c:a libvorbis -q:a 4 -map_metadata -1 \
    -fflags +bitexact -flags:a +bitexact -serial_offset 42 "$SORTIE/$nom.tmp.ogg"
  mv -f "$SORTIE/$nom.tmp.ogg" "$SORTIE/$nom"
}

# Short effects: a whoosh for the sliding and wiping transitions, a paint
# roller, a pluck for figures, a pop for calls to action, a switch for
# before/after.
ecrire souffle.ogg \
  "anoisesrc=color=pink:seed=11:sample_rate=48000:duration=0.7:amplitude=0.9,bandpass=f=1400:width_type=o:w=2.5,afade=t=in:d=0.32:curve=qsin,afade=t=out:st=0.32:d=0.38:curve=qsin,volume=2.0"
ecrire rouleau.ogg \
  "anoisesrc=color=brown:seed=23:sample_rate=48000:duration=1.0:amplitude=0.9,lowpass=f=1200,tremolo=f=11:d=0.7,afade=t=in:d=0.08,afade=t=out:st=0.55:d=0.45,volume=1.6"
ecrire pincement.ogg \
  "aevalsrc=exprs='min(1,t*400)*(0.55*sin(2*PI*660*t)*exp(-9*t)+0.25*sin(2*PI*1320*t)*exp(-14*t)+0.1*sin(2*PI*1980*t)*exp(-20*t))':s=48000:d=0.5,afade=t=out:st=0.44:d=0.06"
ecrire pop.ogg \
  "aevalsrc=exprs='min(1,t*330)*0.7*sin(2*PI*(300*t+20*(1-exp(-30*t))))*exp(-22*t)':s=48000:d=0.2,afade=t=out:st=0.16:d=0.04"
ecrire bascule.ogg \
  "aevalsrc=exprs='min(1,t*500)*0.5*sin(2*PI*1800*t)*exp(-55*t)+gte(t,0.09)*min(1,(t-0.09)*500)*0.5*sin(2*PI*1200*(t-0.09))*exp(-55*(t-0.09))':s=48000:d=0.3,afade=t=out:st=0.26:d=0.04"

# Closing jingles: three steel bells (C, E, G with their inharmonic partials),
# and four plucked strings (G, C, E, G).
cloche() { # <start> <frequency>
  local d="(t-$1)"
  echo "gte(t,$1)*min(1,$d*400)*(sin(2*PI*$2*$d)*exp(-3*$d)+0.4*sin(2*PI*2.76*$2*$d)*exp(-6*$d)+0.2*sin(2*PI*5.4*$2*$d)*exp(-10*$d))"
}
pizz() { # <start> <frequency>
  local d="(t-$1)"
  echo "gte(t,$1)*min(1,$d*400)*(sin(2*PI*$2*$d)+0.5*sin(4*PI*$2*$d)+0.25*sin(6*PI*$2*$d))*exp(-7*$d)"
}
ecrire jingle_acier.ogg \
  "aevalsrc=exprs='0.22*($(cloche 0 523.25)+$(cloche 0.18 659.26)+$(cloche 0.36 783.99))':s=48000:d=1.8,afade=t=out:st=1.4:d=0.4"
ecrire jingle_pizzicato.ogg \
  "aevalsrc=exprs='0.2*($(pizz 0 392.00)+$(pizz 0.12 523.25)+$(pizz 0.24 659.26)+$(pizz 0.42 783.99))':s=48000:d=1.3,afade=t=out:st=1.0:d=0.3"

# Background loops, made to repeat without a seam (ffmpeg loops them under the
# video): every sound is silent at the loop's ends. An expression first stores
# its values in registers (st), then sums its voices (ld): ";" keeps only the
# last value.
# Calm: a breathing pad over C, Am, F, G (4 s each, 16 s) with a soft bell
# arpeggio on each second. Registers: 0 chord, 1 root, 2 third ratio, 3 time in
# the chord, 4 the pad's swell, 5 time in the beat, 6 beat, 7 arpeggio note.
calme='st(0,floor(mod(t,16)/4));st(1,if(eq(ld(0),0),130.81,if(eq(ld(0),1),110.0,if(eq(ld(0),2),87.31,98.0))));st(2,if(eq(ld(0),1),1.18921,1.25992));st(3,mod(t,4));st(4,0.5-0.5*cos(2*PI*ld(3)/4));st(5,mod(t,1));st(6,mod(floor(t),4));st(7,2*ld(1)*if(eq(ld(6),0),1,if(eq(ld(6),1),ld(2),if(eq(ld(6),2),1.49831,2))))'
pad() { # <detune in Hz>
  echo "ld(4)*0.16*(sin(2*PI*(ld(1)+$1)*t)+sin(2*PI*(ld(1)*ld(2)+$1)*t)+sin(2*PI*(ld(1)*1.49831+$1)*t)+0.5*sin(2*PI*(2*ld(1)+$1)*t))"
}
arpege_calme='0.12*min(1,ld(5)*300)*(1-ld(5))*exp(-3*ld(5))*sin(2*PI*2*ld(7)*ld(5))'
ecrire musique_calme.ogg \
  "aevalsrc=exprs='${calme};$(pad -0.4)+${arpege_calme}|${calme};$(pad 0.4)+${arpege_calme}':s=48000:d=16,lowpass=f=5000"

# Lively: 120 beats a minute over C, G, Am, F (2 s each, 8 s): a kick on the
# beats, a bass pluck, sixteenth-note arpeggios and a closed hat off the beat.
# Registers: 0 chord, 1 root, 2 third ratio, 3 time in the beat, 5 time in the
# sixteenth, 6 sixteenth, 7 arpeggio note, 8 time since the hat.
vif='st(0,floor(mod(t,8)/2));st(1,if(eq(ld(0),0),130.81,if(eq(ld(0),1),98.0,if(eq(ld(0),2),110.0,87.31))));st(2,if(eq(ld(0),2),1.18921,1.25992));st(3,mod(t,0.5));st(5,mod(t,0.125));st(6,mod(floor(t/0.125),4));st(7,4*ld(1)*if(eq(ld(6),0),1,if(eq(ld(6),1),ld(2),if(eq(ld(6),2),1.49831,2))));st(8,mod(t+0.25,0.5))'
grosse_caisse='0.55*sin(2*PI*(50*ld(3)+100*(1-exp(-20*ld(3)))/20))*exp(-12*ld(3))*min(1,ld(3)*500)'
basse='0.3*min(1,ld(3)*400)*(1-2*ld(3))*exp(-5*ld(3))*(sin(2*PI*ld(1)*ld(3))+0.4*sin(4*PI*ld(1)*ld(3)))'
arpege_vif='0.13*min(1,ld(5)*400)*(1-8*ld(5))*exp(-10*ld(5))*(sin(2*PI*ld(7)*ld(5))+0.3*sin(4*PI*ld(7)*ld(5)))'
charleston='0.07*(2*random(9)-1)*exp(-70*ld(8))'
somme_vive="${vif};${grosse_caisse}+${basse}+${arpege_vif}+${charleston}"
ecrire musique_entrainante.ogg \
  "aevalsrc=exprs='${somme_vive}|${somme_vive}':s=48000:d=8,afade=t=in:d=0.005,afade=t=out:st=7.995:d=0.005"

echo "banque écrite dans $SORTIE"
