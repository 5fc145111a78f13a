// The part stream is a GInputStream of its own that reads through a file stream and stops
// after its length; GIO has no public stream that ends early.
#include "file_part_stream.hpp"

#include <gio/gio.h>
#include <gio/gunixinputstream.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <algorithm>

namespace {

// Wraps an open file stream in a GInputStream that reports its end after a set number of bytes.
// Both open_file_part overloads place a file stream at the offset, then part_over hands it to the
// wrapper with the length. From then on part_read takes bytes from that inner stream and counts
// `left` down, and closing or finalizing the wrapper does the same for the inner one.
struct QuorvelPartStream {
    GInputStream parent_instance;
    GInputStream* file;
    guint64 left;  // bytes of the part not read yet
};

struct QuorvelPartStreamClass {
    GInputStreamClass parent_class;
};

G_DEFINE_TYPE(QuorvelPartStream, quorvel_part_stream, G_TYPE_INPUT_STREAM)

QuorvelPartStream* part_of(gpointer stream) { return reinterpret_cast<QuorvelPartStream*>(stream); }

gssize part_read(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable, GError** error) {
    QuorvelPartStream* self = part_of(stream);
    // Compared as 64-bit values, so a part larger than gsize is not cut before the comparison.
    // With 1000 bytes left, a request for 4096 asks the file for 1000.
    count = static_cast<gsize>(std::min<guint64>(count, self->left));
    // Zero is how GIO signals the end of a stream.
    if (count == 0) return 0;
    gssize got = g_input_stream_read(self->file, buffer, count, cancellable, error);
    // An error (-1) or an early end of the file (0) leaves the count as it was.
    if (got > 0) self->left -= static_cast<guint64>(got);
    return got;
}

gboolean part_close(GInputStream* stream, GCancellable* cancellable, GError** error) {
    return g_input_stream_close(part_of(stream)->file, cancellable, error);
}

void part_finalize(GObject* object) {
    // Released here and not in dispose, because GInputStream's dispose closes a stream still open,
    // and part_close needs the file then.
    g_clear_object(&part_of(object)->file);
    G_OBJECT_CLASS(quorvel_part_stream_parent_class)->finalize(object);
}

void quorvel_part_stream_class_init(QuorvelPartStreamClass* type) {
    G_OBJECT_CLASS(type)->finalize = part_finalize;
    // The default skip reads through read_fn, so it keeps to the part as well.
    G_INPUT_STREAM_CLASS(type)->read_fn = part_read;
    G_INPUT_STREAM_CLASS(type)->close_fn = part_close;
}

void quorvel_part_stream_init(QuorvelPartStream* self) {
    self->file = nullptr;
    self->left = 0;
}

// Takes over `error`: the sentence is built from its message before it is freed.
support::Result<GInputStream*> failed(GError* error) {
    auto sentence = support::fail(error->message);
    g_error_free(error);
    return sentence;
}

// Takes over the caller's reference to `file`; part_finalize drops it.
GInputStream* part_over(GInputStream* file, std::uint64_t length) {
    auto* part = part_of(g_object_new(quorvel_part_stream_get_type(), nullptr));
    part->file = file;
    part->left = length;
    return G_INPUT_STREAM(part);
}

}  // namespace

namespace shell {

support::Result<GInputStream*> open_file_part(const std::filesystem::path& file, std::uint64_t offset,
                                              std::uint64_t length) {
    GFile* location = g_file_new_for_path(file.c_str());
    GError* error = nullptr;
    GFileInputStream* input = g_file_read(location, nullptr, &error);
    g_object_unref(location);
    if (!input) return failed(error);
    if (offset > 0 && !g_seekable_seek(G_SEEKABLE(input), static_cast<goffset>(offset), G_SEEK_SET, nullptr, &error)) {
        g_object_unref(input);
        return failed(error);
    }
    return part_over(G_INPUT_STREAM(input), length);
}

support::Result<GInputStream*> open_file_part(int fd, std::uint64_t offset, std::uint64_t length) {
    int own = ::dup(fd);
    if (own < 0) return support::fail(std::strerror(errno));
    if (::lseek(own, static_cast<off_t>(offset), SEEK_SET) < 0) {
        // Built before the close, which may overwrite errno.
        auto sentence = support::fail(std::strerror(errno));
        ::close(own);
        return sentence;
    }
    // TRUE makes the inner stream own the duplicate, so closing it closes the descriptor.
    return part_over(g_unix_input_stream_new(own, TRUE), length);
}

}  // namespace shell
