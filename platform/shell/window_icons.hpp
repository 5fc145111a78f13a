// The window's icons: the PNG images among the manifest's icons, decoded from the copies
// built into the program (icons.gresource.xml), so the window has them wherever it runs.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "support/error.hpp"

typedef struct _GdkPixbuf GdkPixbuf;

namespace shell {

struct PixbufUnref {
    void operator()(GdkPixbuf* pixbuf) const;
};
using Pixbuf = std::unique_ptr<GdkPixbuf, PixbufUnref>;

// Each listed PNG ("icons/32x32.png"), in list order; other formats are for packaging and
// are passed over. Fails, naming the icon, when one is not built in or does not decode.
[[nodiscard]] support::Result<std::vector<Pixbuf>> window_icons(const std::vector<std::string>& listed);

// Makes them every window's default icon; on failure the window keeps the desktop's
// generic icon and the reason goes to standard error.
void set_default_window_icons(const std::vector<std::string>& listed);

}  // namespace shell
