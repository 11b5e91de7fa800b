#pragma once
// The addresses an HTML text names: those of the network, which a video's
// free scene or a visual may not reach, and the local files, which a visual's
// page would show and so become what the call reads.

#include <string>
#include <string_view>
#include <vector>

namespace orvalin::video::domain {

// The network addresses of `fragment`, each once, in order of first
// appearance: a scheme (http, https, ws, wss, ftp) and "://", or, right after
// a quote, "(" or "=", a protocol-relative "//host.name…". A file address
// is none of them.
std::vector<std::string> adresses_du_reseau(std::string_view fragment);

// The local paths that the "file:" addresses of `html` name, wherever they
// stand (attributes, url(...), text), each once, in order: character
// references and CSS escapes decoded first, so that "&#102;ile:" or
// "\66 ile:" hide nothing, and the query, the fragment and percent escapes
// then taken off the path as the browser does, "file://localhost/",
// "file:///" and "file:/" all naming the root. A text holding several
// readings of one address (a reference left undecoded inside a style sheet,
// a srcset's list) gives each of them.
std::vector<std::string> adresses_de_fichier_du_html(std::string_view html);

// The references of `html` that name no scheme ("photo.png", "/home/x.png",
// "../x.png"): in a page written to a folder of its own they reach the files
// around it, which no "file:" address declares. Taken from the attributes that
// load something (src, href, srcset, poster…) and from url(...) and @import,
// references and CSS escapes decoded first; "#…" anchors and empty values are
// not references. Each once, in order.
std::vector<std::string> references_relatives_du_html(std::string_view html);

}  // namespace orvalin::video::domain
