/*
 * Builds a small Outlook compound file in memory. A test fills StockageMsg objects through chained
 * setters, places them as the root, recipients or attachments of a MessageMsg, then calls octets()
 * for the finished bytes. Fixed-size values gather in one property stream per storage, while each
 * text or byte string becomes a stream of its own, named after its id and type.
 */
#pragma once
// Outlook items written for the tests with libgsf's OLE2 writer: property
// streams (32-byte header at the root, 8 bytes in recipient and attachment
// storages), string streams and byte streams, exactly as the reader expects.

#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-memory.h>
#include <gsf/gsf-utils.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace orvalin::mail::essais {

// UTF-16LE bytes of an ASCII-or-UTF-8 text (BMP only, enough for the tests).
inline std::string utf16le(const std::string& utf8) {
  std::string sortie;
  for (std::size_t i = 0; i < utf8.size();) {
    // The lead byte alone decides how many bytes are read, so the text must hold whole sequences.
    // « é » (C3 A9) takes the two-byte branch, gives 0xE9 and is written E9 00.
    const auto c = static_cast<unsigned char>(utf8[i]);
    uint32_t cp = c;
    std::size_t n = 1;
    if (c >= 0xE0) {
      cp = ((c & 0x0Fu) << 12) | ((static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu) << 6) |
           (static_cast<unsigned char>(utf8[i + 2]) & 0x3Fu);
      n = 3;
    } else if (c >= 0xC0) {
      cp = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu);
      n = 2;
    }
    sortie += static_cast<char>(cp & 0xFF);
    sortie += static_cast<char>(cp >> 8);
    i += n;
  }
  return sortie;
}

// One storage's content: its fixed-size properties and its streams.
struct StockageMsg {
  // Keyed by (id, type): setting a pair again replaces its value, and records come out by
  // ascending id whatever the order of the calls.
  std::map<std::pair<uint16_t, uint16_t>, uint64_t> proprietes;
  std::map<std::string, std::string> flux;  // stream name → bytes
  std::string fin_des_proprietes;           // raw bytes appended after the records (cut records)

  StockageMsg& texte(uint16_t id, const std::string& utf8) {
    flux[nom(id, "001F")] = utf16le(utf8);
    return *this;
  }
  StockageMsg& texte_8_bits(uint16_t id, const std::string& octets) {
    flux[nom(id, "001E")] = octets;
    return *this;
  }
  StockageMsg& octets(uint16_t id, const std::string& o) {
    flux[nom(id, "0102")] = o;
    return *this;
  }
  StockageMsg& entier(uint16_t id, uint32_t v) {
    proprietes[{id, 0x0003}] = v;
    return *this;
  }
  StockageMsg& date(uint16_t id, uint64_t filetime) {
    proprietes[{id, 0x0040}] = filetime;
    return *this;
  }

  // Id 0x0037 with type "001F" gives __substg1.0_0037001F.
  static std::string nom(uint16_t id, const char* type) {
    char n[40];
    std::snprintf(n, sizeof n, "__substg1.0_%04X%s", id, type);
    return n;
  }

  // After the zeroed header, each property takes 16 bytes: 4 of tag, 4 of flags, 8 of value.
  // Entries of `flux` get no record here.
  std::string flux_des_proprietes(std::size_t entete) const {
    std::string o(entete, '\0');
    for (const auto& [cle, valeur] : proprietes) {
      // The type sits in the low half: id 0x0E08 with type 0x0003 gives 0x0E080003, stored low
      // byte first as 03 00 08 0E.
      const uint32_t etiquette = (static_cast<uint32_t>(cle.first) << 16) | cle.second;
      for (int i = 0; i < 4; ++i) o += static_cast<char>((etiquette >> (8 * i)) & 0xFF);
      // The explicit length keeps the three zero bytes, where a plain C string would end.
      o += std::string("\x06\0\0\0", 4);  // flags: readable, writable
      for (int i = 0; i < 8; ++i) o += static_cast<char>((valeur >> (8 * i)) & 0xFF);
    }
    return o + fin_des_proprietes;
  }
};

struct MessageMsg {
  StockageMsg racine;
  std::vector<StockageMsg> destinataires;
  std::vector<StockageMsg> pieces;
  // Concerns the root alone: recipients and attachments keep their property streams.
  bool sans_flux_de_proprietes = false;

  // The compound file's bytes.
  std::string octets() const {
    gsf_init();
    GsfOutput* memoire = gsf_output_memory_new();
    GsfOutfile* ole = gsf_outfile_msole_new(memoire);
    ecrire(ole, racine, 32, !sans_flux_de_proprietes);
    auto sous = [&](const std::vector<StockageMsg>& liste, const char* prefixe) {
      for (std::size_t i = 0; i < liste.size(); ++i) {
        char n[48];
        // The index is in hexadecimal, so the eleventh recipient ends in #0000000A.
        std::snprintf(n, sizeof n, "%s%08zX", prefixe, i);
        GsfOutput* dossier = gsf_outfile_new_child(ole, n, TRUE);
        ecrire(GSF_OUTFILE(dossier), liste[i], 8, true);
        gsf_output_close(dossier);
        g_object_unref(dossier);
      }
    };
    sous(destinataires, "__recip_version1.0_#");
    sous(pieces, "__attach_version1.0_#");
    // Closing completes the compound file in `memoire`, so the bytes are read only after this, and
    // each child is closed before it.
    gsf_output_close(GSF_OUTPUT(ole));
    g_object_unref(ole);
    // Copied out because the buffer belongs to `memoire`, released just below.
    const std::string resultat(reinterpret_cast<const char*>(gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(memoire))),
                               static_cast<std::size_t>(gsf_output_size(memoire)));
    g_object_unref(memoire);  // closed with the compound file
    return resultat;
  }

 private:
  static void ecrire_flux(GsfOutfile* dossier, const std::string& nom, const std::string& octets) {
    GsfOutput* f = gsf_outfile_new_child(dossier, nom.c_str(), FALSE);
    gsf_output_write(f, octets.size(), reinterpret_cast<const guint8*>(octets.data()));
    gsf_output_close(f);
    g_object_unref(f);
  }
  static void ecrire(GsfOutfile* dossier, const StockageMsg& s, std::size_t entete, bool avec_proprietes) {
    if (avec_proprietes) ecrire_flux(dossier, "__properties_version1.0", s.flux_des_proprietes(entete));
    for (const auto& [nom, octets] : s.flux) ecrire_flux(dossier, nom, octets);
  }
};

// 100-nanosecond intervals since 1601-01-01 UTC of a POSIX time.
inline uint64_t filetime(int64_t secondes_unix) {
  // The constant is the number of seconds from 1601 to 1970, so POSIX time 0 gives
  // 116444736000000000. Times before 1601 would wrap round.
  return static_cast<uint64_t>(secondes_unix + 11'644'473'600LL) * 10'000'000ULL;
}

}  // namespace orvalin::mail::essais
