// velvane: a command-line host for the Velvane filter modules.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/workers.h"
#include "host/commands.h"
#include "host/dialog_command.h"
#include "host/ffmpeg_io.h"
#include "host/messages.h"
#include "host/module_search.h"

namespace {

using host::UsageError;

// One line of a command's help: the option's spellings, its value, and what
// it does. The parsers below accept exactly these options.
struct Option {
    const char* names;  // "-y, --overwrite"
    const char* value;  // "N", or "" for a switch
    const char* help;
};

struct CommandHelp {
    const char* name;
    const char* usage;  // after "usage: "
    const char* about;
    std::vector<Option> options;
    const char* notes;
};

const std::vector<CommandHelp>& commands() {
    static const std::vector<CommandHelp> all = {
        {"run", "velvane run --module NAME|PATH -i IN -o OUT [options]",
         "Runs a filter module over a video, the way the video editor does.",
         {{"--module", "NAME|PATH", "the filter module: Denoising or Tessfold, looked for in "
                                    "VELVANE_MODULE_PATH, beside velvane and in its lib/velvane, "
                                    "or the path of a .vdf"},
          {"-i", "IN", "the input video"},
          {"-o", "OUT", "the output video (never the same file as the input)"},
          {"--config", "'Config(...)'",
           "a settings line, or the whole line as the editor saves it "
           "(VirtualDub.video.filters.instance[0].Config(...);), checked against the command's "
           "registered signature before it is run; may be given more than once. Values the "
           "dialog would not give, and file names over 49 characters, are warned about field by "
           "field. Its strings take the script language's escapes "
           "\\\\, \\\", \\xHH, \\n, \\t and \\r; any other escape, or \\x without two hex digits, "
           "is refused (exit 2)"},
          {"--view", "VIEW",
           "source, compensated, compensated-next or denoised: the output view, set in the "
           "module's settings dialog as a user would (its radio button, then OK: exactly one "
           "view, given twice refused; every other setting stays as the settings lines left "
           "it); without it the settings decide (a new instance shows the denoised frame)"},
          {"--frames", "N", "at most N input frames (1 or more)"},
          {"--per-call", "",
           "one run call per input frame, each call's destination written as it is (zero-filled "
           "before the call); for tests"},
          {"--pitch", "BYTES",
           "row pitch of the frame bitmaps (default 4 x width); the source and destination "
           "bitmaps are separate buffers of the same size and pitch"},
          {"--cpu", "LEVEL", "scalar, sse2, avx2 or auto: caps the SIMD kernels the module "
                             "dispatches to: sets VELVANE_CPU (auto: clears it) before the module "
                             "is loaded, which any host can set for the modules"},
          {"--size", "WxH", "frame size of a .rgb input (a warning says when it does nothing)"},
          {"--fps", "N[/D]", "frame rate of a .rgb input or a picture sequence (default 25)"},
          {"--crf", "N", "H.264 quality for .mp4 output (0..51, default 18; a warning says when "
                         "it does nothing)"},
          {"--pix-fmt", "FORMAT", "yuv420p (the default; an odd size is padded to even) or "
                                  "yuv444p (any size, fewer players) for .mp4 output"},
          {"--snapshot", "N", "input frame N and its output side by side, into --snapshot-out"},
          {"--snapshot-out", "FILE.png", "where --snapshot writes its picture (a .png name)"},
          {"-y, --overwrite", "", "write over an existing output"},
          {"--strict", "", "any decoding error or early end of the input fails the run, with no "
                           "output"},
          {"--quiet", "", "no progress line, no summary line, no notes or warnings (errors stay)"},
          {"-v, --verbose", "", "notes, warnings and details such as each segment's fingerprint"},
          {"-loglevel", "NAME", "FFmpeg's names: quiet, panic, fatal or error is --quiet; warning "
                                "keeps notes and warnings but no progress or summary line; info "
                                "is the default; verbose, debug or trace is --verbose"},
          {"--timing", "", "time spent decoding, filtering and encoding, and the filter's "
                           "thread count"},
          {"--threads", "N", "the filter's thread count (1..64), by setting VELVANE_THREADS "
                             "before the module starts (default: the CPUs the process may "
                             "use, by its affinity mask and cgroup quota, up to a cap)"},
          {"--jobs", "N|auto", "N contiguous segments at once, each with its own filter "
                               "instance, decoder and encoder, joined into OUT; auto: the "
                               "CPUs the process may use, as many as fit in memory (default 1)"},
          {"--segment", "K/N", "only segment K of N (K from 1), for velvane join"},
          {"--warmup", "W", "frames fed before each segment to build the motion history "
                            "(default 8)"}},
         "Inputs: .rgb (needs --size), .y4m, a picture sequence frame%04d.png, or anything\n"
         "FFmpeg reads. Outputs: .mkv (FFV1, lossless RGB), .mp4 (H.264), .y4m, .rgb, or a\n"
         "picture sequence frame%04d.png. - is standard input or output: .y4m, or .rgb with\n"
         "--size.\n"},
        {"join", "velvane join -o OUT SEG1 SEG2 ... [options]",
         "Joins the segments of velvane run --segment without re-encoding.",
         {{"-o", "OUT", "the joined video (.mkv or .mp4)"},
          {"--audio-from", "IN", "copy the audio, subtitles and tags of the original input"},
          {"-y, --overwrite", "", "write over an existing output"},
          {"--quiet", "", "no summary line and no notes"},
          {"-v, --verbose", "", "notes and details"},
          {"-loglevel", "NAME", "FFmpeg's names, as for velvane run"}},
         "The segments may be given in any order; a missing or doubled segment,\n"
         "segments of another size, codec or frame rate, and segments whose\n"
         "fingerprints name another input, module or settings are refused.\n"},
        {"info", "velvane info MODULE",
         "Prints a module's name, description, maker and default settings text.", {}, ""},
        {"dialog", "velvane dialog --module PATH [--config 'Config(...)'] [--steps] --actions SCRIPT",
         "Opens the settings dialog on a scripted desktop and prints the settings it leaves.",
         {{"--module", "PATH", "the filter module (.vdf)"},
          {"--config", "'Config(...)'", "the settings line the dialog opens with"},
          {"--actions", "SCRIPT", "actions separated by ';': type ID TEXT, clear ID, set ID TEXT, "
                                  "click ID, move ID POS, up ID, down ID, esc"},
          {"--steps", "", "print the edits, trackbars and checked buttons after every step"}},
         "When the actions run out, Esc closes the dialog.\n"},
        {"compare", "velvane compare A B [options]",
         "PSNR and SSIM of two videos, frame by frame; exit 1 when sizes or frame counts differ.",
         {{"--size", "WxH", "frame size of .rgb inputs"},
          {"--json", "", "the figures as JSON"}},
         ""},
        {"vectors", "velvane vectors --mvd FILE --size WxH --frame N -o PICTURE.png [options]",
         "Draws the motion vectors a run recorded for one run call.",
         {{"--mvd", "FILE", "the motion-vector file the run wrote"},
          {"--size", "WxH", "the frame size it was recorded at"},
          {"--frame", "N", "the run call to draw"},
          {"-i", "VIDEO", "draw over this input's frame (grey without it)"},
          {"--field", "prev|next", "which direction's field (default prev)"},
          {"--scale", "K", "enlarge K times (1..8)"},
          {"-o", "PICTURE.png", "the picture to write"},
          {"-y, --overwrite", "", "write over an existing picture"}},
         ""},
        {"noise", "velvane noise -i IN -o OUT [options]",
         "Adds seeded Gaussian noise to every frame.",
         {{"-i", "IN", "the input video"},
          {"-o", "OUT", "the output video"},
          {"--sigma", "S", "standard deviation in levels (0..255, default 5)"},
          {"--seed", "N", "the noise seed (default 1)"},
          {"--frames", "N", "at most N frames"},
          {"--size", "WxH", "frame size of a .rgb input"},
          {"--fps", "N[/D]", "frame rate of a .rgb input or a picture sequence (default 25)"},
          {"-y, --overwrite", "", "write over an existing output"}},
         ""},
        {"demo", "velvane demo --clip CLIP --out DIR --denoising MODULE --tessfold MODULE [options]",
         "Adds noise to a clip, denoises it with both modules and compares the results.",
         {{"--clip", "CLIP", "the clean clip"},
          {"--out", "DIR", "the folder for the results"},
          {"--denoising", "MODULE", "the Denoising module"},
          {"--tessfold", "MODULE", "the Tessfold module"},
          {"--sigma", "S", "noise level (default 5)"},
          {"--seed", "N", "noise seed (default 1)"},
          {"--frames", "N", "at most N frames"},
          {"--sweep", "", "also try a range of strengths"},
          {"--quiet", "", "no progress lines"}},
         ""},
    };
    return all;
}

const CommandHelp* find_command(const std::string& name) {
    for (const CommandHelp& c : commands())
        if (name == c.name) return &c;
    return nullptr;
}

std::string option_label(const Option& o) {
    return std::string(o.names) + (*o.value ? std::string(" ") + o.value : "");
}

std::string command_help(const CommandHelp& c) {
    std::string text = std::string("usage: ") + c.usage + "\n" + c.about + "\n";
    if (!c.options.empty()) text += "\noptions:\n";
    // Labels in a column of 28, the help wrapped at 80.
    const std::size_t indent = 28, width = 80;
    for (const Option& o : c.options) {
        std::string line = "  " + option_label(o);
        line += line.size() < indent ? std::string(indent - line.size(), ' ')
                                     : "\n" + std::string(indent, ' ');
        std::size_t column = indent;
        const std::string help = o.help;
        for (std::size_t at = 0; at < help.size();) {
            std::size_t end = help.find(' ', at);
            if (end == std::string::npos) end = help.size();
            const std::string word = help.substr(at, end - at);
            if (column > indent && column + 1 + word.size() > width) {
                line += "\n" + std::string(indent, ' ');
                column = indent;
            } else if (column > indent) {
                line += ' ';
                ++column;
            }
            line += word;
            column += word.size();
            at = end + 1;
        }
        text += line + "\n";
    }
    if (*c.notes) text += std::string("\n") + c.notes;
    return text;
}

std::string usage_text() {
    std::string text = "usage: velvane COMMAND [options]   (velvane help COMMAND, velvane COMMAND --help)\n";
    for (const CommandHelp& c : commands()) {
        std::string name = std::string("  ") + c.name;
        text += name + std::string(12 - name.size(), ' ') + c.about + "\n";
    }
    text += "  --version   the version of velvane and of the FFmpeg libraries it uses\n";
    return text;
}

// Edit distance, for suggesting the option meant.
std::size_t distance(const std::string& a, const std::string& b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = up;
        }
    }
    return row[b.size()];
}

class Args {
public:
    Args(int argc, char** argv, int first) : args_(argv + first, argv + argc) {}
    bool done() {
        check_value_used();
        return i_ >= args_.size();
    }
    // The next argument; --opt=value gives --opt, its value kept for value().
    std::string next() {
        check_value_used();
        current_ = args_[i_++];
        const std::size_t eq = current_.find('=');
        if (current_.rfind("--", 0) == 0 && eq != std::string::npos) {
            attached_ = current_.substr(eq + 1);
            has_attached_ = true;
            current_.resize(eq);
        }
        return current_;
    }
    std::string value(const std::string& option) {
        if (has_attached_) {
            has_attached_ = false;
            return attached_;
        }
        if (i_ >= args_.size()) throw UsageError(option + " needs a value");
        return args_[i_++];
    }
    long long integer(const std::string& option, long long low, long long high) {
        const std::string text = value(option);
        char* end = nullptr;
        errno = 0;
        const long long v = std::strtoll(text.c_str(), &end, 10);
        if (text.empty() || *end || errno || v < low || v > high)
            throw UsageError(option + " takes a whole number from " + std::to_string(low) +
                             " to " + std::to_string(high) + ", not '" + text + "'");
        return v;
    }
    double real(const std::string& option, double low, double high) {
        const std::string text = value(option);
        char* end = nullptr;
        const double v = std::strtod(text.c_str(), &end);
        if (text.empty() || *end || !(v >= low && v <= high))
            throw UsageError(option + " takes a number from " + std::to_string(low) + " to " +
                             std::to_string(high) + ", not '" + text + "'");
        return v;
    }
    // A frame rate, N or N/D.
    void rate(const std::string& option, int& num, int& den) {
        const std::string text = value(option);
        long n = 0, d = 1;
        char slash = 0, tail = 0;
        const int got = std::sscanf(text.c_str(), "%ld%c%ld%c", &n, &slash, &d, &tail);
        if (!((got == 1) || (got == 3 && slash == '/')) || n < 1 || d < 1 || n > 1000000 ||
            d > 1000000)
            throw UsageError(option + " takes frames per second as N or N/D, not '" + text + "'");
        num = int(n);
        den = int(d);
    }
    void size(const std::string& option, int& width, int& height) {
        const std::string text = value(option);
        int w = -1, h = -1;
        char tail = 0;
        if (std::sscanf(text.c_str(), "%dx%d%c", &w, &h, &tail) != 2 || w < 0 || h < 0)
            throw UsageError(option + " takes WIDTHxHEIGHT, not '" + text + "'");
        if (w == 0 || h == 0) throw host::HostError("frame size " + text + " is empty");
        width = w;
        height = h;
    }

private:
    void check_value_used() {
        if (has_attached_) throw UsageError(current_ + " takes no value");
    }
    std::vector<std::string> args_;
    std::size_t i_ = 0;
    std::string current_, attached_;
    bool has_attached_ = false;
};

[[noreturn]] void unknown(const std::string& command, const std::string& option) {
    // The nearest spelling within two edits, or one the option begins.
    std::string nearest;
    std::size_t best = 3;
    for (const Option& o : find_command(command)->options) {
        const std::string names = o.names;
        for (std::size_t at = 0; at < names.size();) {
            std::size_t end = names.find(", ", at);
            if (end == std::string::npos) end = names.size();
            const std::string name = names.substr(at, end - at);
            const std::size_t d = option.size() >= 3 && name.rfind(option, 0) == 0
                                      ? 1
                                      : distance(option, name);
            if (d < best) {
                best = d;
                nearest = name;
            }
            at = end + 2;
        }
    }
    throw UsageError(command + ": unknown option " + option +
                     (nearest.empty() ? "" : " (did you mean " + nearest + "?)"));
}

void require(const std::string& value, const char* what) {
    if (value.empty()) throw UsageError(std::string("missing ") + what);
}

int parse_run(Args& a) {
    host::RunCommand c;
    while (!a.done()) {
        const std::string o = a.next();
        if (o == "--module") c.module = a.value(o);
        else if (o == "-i") c.input = a.value(o);
        else if (o == "-o") c.output = a.value(o);
        else if (o == "--config") c.config_lines.push_back(a.value(o));
        else if (o == "--frames") c.pass.max_frames = a.integer(o, 1, 1LL << 40);
        else if (o == "--per-call") c.pass.per_call = true;
        else if (o == "--pitch") c.pass.pitch = a.integer(o, 0, 1 << 30);
        else if (o == "--size") a.size(o, c.width, c.height);
        else if (o == "--fps") a.rate(o, c.fps_num, c.fps_den);
        else if (o == "--pix-fmt") {
            c.pix_fmt = a.value(o);
            if (c.pix_fmt != "yuv420p" && c.pix_fmt != "yuv444p")
                throw UsageError("--pix-fmt takes yuv420p or yuv444p, not '" + c.pix_fmt + "'");
        } else if (o == "--crf") {
            c.crf = int(a.integer(o, 0, 51));
            c.crf_given = true;
        }
        else if (o == "--quiet") host::set_verbosity(host::Verbosity::quiet);
        else if (o == "-v" || o == "--verbose") host::set_verbosity(host::Verbosity::verbose);
        else if (o == "-loglevel" || o == "--loglevel") host::set_log_level(a.value(o));
        else if (o == "-y" || o == "--overwrite") c.overwrite = true;
        else if (o == "--timing") c.timing = true;
        else if (o == "--threads") c.threads = int(a.integer(o, 1, max_threads));
        else if (o == "--strict") c.strict = true;
        else if (o == "--snapshot") c.snapshot = a.integer(o, 0, 1LL << 40);
        else if (o == "--snapshot-out") c.snapshot_out = a.value(o);
        else if (o == "--warmup") c.warmup = int(a.integer(o, 0, 100000));
        else if (o == "--jobs") {
            const std::string v = a.value(o);
            char* end = nullptr;
            const long n = std::strtol(v.c_str(), &end, 10);
            if (v == "auto") c.jobs = 0;
            else if (!v.empty() && !*end && n >= 1 && n <= 1024) c.jobs = int(n);
            else throw UsageError("--jobs takes a number of jobs from 1 to 1024 or auto, not '" + v + "'");
        } else if (o == "--segment") {
            const std::string v = a.value(o);
            int k = 0, n = 0;
            char tail = 0;
            if (std::sscanf(v.c_str(), "%d/%d%c", &k, &n, &tail) != 2 || n < 1 || k < 1 || k > n ||
                n > 1000000)
                throw UsageError("--segment takes K/N with 1 <= K <= N, not '" + v + "'");
            c.segment = k;
            c.segments = n;
        } else if (o == "--cpu") {
            c.cpu = a.value(o);
            if (c.cpu != "auto" && c.cpu != "scalar" && c.cpu != "sse2" && c.cpu != "avx2")
                throw UsageError("--cpu takes scalar, sse2, avx2 or auto, not '" + c.cpu + "'");
        } else if (o == "--view") {
            if (c.view != host::View::settings)
                throw UsageError("--view given twice; give exactly one view");
            const std::string v = a.value(o);
            if (v == "source") c.view = host::View::source;
            else if (v == "compensated") c.view = host::View::compensated;
            else if (v == "compensated-next") c.view = host::View::compensated_next;
            else if (v == "denoised") c.view = host::View::denoised;
            else throw UsageError("--view takes source, compensated, compensated-next or denoised");
        } else unknown("run", o);
    }
    require(c.module, "--module");
    require(c.input, "-i INPUT");
    require(c.output, "-o OUTPUT");
    c.quiet = host::verbosity() <= host::Verbosity::warnings;
    c.module = host::find_module(c.module);
    return host::run_command(c);
}

int parse_join(Args& a) {
    host::JoinCommand c;
    while (!a.done()) {
        const std::string o = a.next();
        if (o == "-o") c.output = a.value(o);
        else if (o == "--audio-from") c.audio_from = a.value(o);
        else if (o == "-y" || o == "--overwrite") c.overwrite = true;
        else if (o == "--quiet") host::set_verbosity(host::Verbosity::quiet);
        else if (o == "-v" || o == "--verbose") host::set_verbosity(host::Verbosity::verbose);
        else if (o == "-loglevel" || o == "--loglevel") host::set_log_level(a.value(o));
        else if (!o.empty() && o[0] == '-') unknown("join", o);
        else c.segments.push_back(o);
    }
    require(c.output, "-o OUTPUT");
    c.quiet = host::verbosity() <= host::Verbosity::warnings;
    return host::join_command(c);
}

int parse_compare(Args& a) {
    host::CompareCommand c;
    std::vector<std::string> files;
    while (!a.done()) {
        const std::string o = a.next();
        if (o == "--json") c.json = true;
        else if (o == "--size") a.size(o, c.width, c.height);
        else if (!o.empty() && o[0] == '-') unknown("compare", o);
        else files.push_back(o);
    }
    if (files.size() != 2) throw UsageError("velvane compare takes two videos");
    c.a = files[0];
    c.b = files[1];
    return host::compare_command(c);
}

int parse_vectors(Args& a) {
    host::VectorsCommand c;
    while (!a.done()) {
        const std::string o = a.next();
        if (o == "--mvd") c.mvd = a.value(o);
        else if (o == "-i") c.input = a.value(o);
        else if (o == "-o") c.output = a.value(o);
        else if (o == "--size") a.size(o, c.width, c.height);
        else if (o == "--frame") c.frame = a.integer(o, 0, 1LL << 40);
        else if (o == "--scale") c.scale = int(a.integer(o, 1, 8));
        else if (o == "-y" || o == "--overwrite") c.overwrite = true;
        else if (o == "--field") {
            const std::string v = a.value(o);
            if (v == "prev") c.next_field = false;
            else if (v == "next") c.next_field = true;
            else throw UsageError("--field takes prev or next");
        } else unknown("vectors", o);
    }
    require(c.mvd, "--mvd FILE");
    require(c.output, "-o PICTURE.png");
    if (c.width == 0) throw UsageError("missing --size WxH");
    return host::vectors_command(c);
}

int parse_noise(Args& a) {
    host::NoiseCommand c;
    while (!a.done()) {
        const std::string o = a.next();
        if (o == "-i") c.input = a.value(o);
        else if (o == "-o") c.output = a.value(o);
        else if (o == "--size") a.size(o, c.width, c.height);
        else if (o == "--fps") a.rate(o, c.fps_num, c.fps_den);
        else if (o == "--sigma") c.sigma = a.real(o, 0, 255);
        else if (o == "--seed") c.seed = std::uint64_t(a.integer(o, 0, (1LL << 62)));
        else if (o == "--frames") c.max_frames = a.integer(o, 1, 1LL << 40);
        else if (o == "-y" || o == "--overwrite") c.overwrite = true;
        else unknown("noise", o);
    }
    require(c.input, "-i INPUT");
    require(c.output, "-o OUTPUT");
    return host::noise_command(c);
}

int parse_demo(Args& a) {
    host::DemoCommand c;
    while (!a.done()) {
        const std::string o = a.next();
        if (o == "--clip") c.clip = a.value(o);
        else if (o == "--out") c.out_dir = a.value(o);
        else if (o == "--denoising") c.denoising = a.value(o);
        else if (o == "--tessfold") c.tessfold = a.value(o);
        else if (o == "--sigma") c.sigma = a.real(o, 0, 255);
        else if (o == "--seed") c.seed = std::uint64_t(a.integer(o, 0, (1LL << 62)));
        else if (o == "--frames") c.max_frames = a.integer(o, 1, 1LL << 40);
        else if (o == "--sweep") c.sweep = true;
        else if (o == "--quiet") c.quiet = true;
        else unknown("demo", o);
    }
    require(c.clip, "--clip CLIP");
    require(c.out_dir, "--out DIR");
    require(c.denoising, "--denoising MODULE");
    require(c.tessfold, "--tessfold MODULE");
    c.denoising = host::find_module(c.denoising);
    c.tessfold = host::find_module(c.tessfold);
    return host::demo_command(c);
}

bool asks_help(int argc, char** argv) {
    for (int i = 2; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return true;
    return false;
}

int show_help(const std::string& name) {
    if (const CommandHelp* c = find_command(name)) {
        std::fputs(command_help(*c).c_str(), stdout);
        return 0;
    }
    std::fprintf(stderr, "velvane: no command %s\n%s", name.c_str(), usage_text().c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    host::capture_ffmpeg_log();
    if (argc < 2) {
        std::fputs(usage_text().c_str(), stderr);
        return 2;
    }
    const std::string command = argv[1];
    if (command == "--help" || command == "-h" || (command == "help" && argc == 2)) {
        std::fputs(usage_text().c_str(), stdout);
        return 0;
    }
    if (command == "help") return show_help(argv[2]);
    if (command == "--version") {
        std::printf("velvane %s\n%s\n", VELVANE_VERSION, host::ffmpeg_versions().c_str());
        return 0;
    }
    if (find_command(command) && asks_help(argc, argv)) return show_help(command);
    try {
        Args a(argc, argv, 2);
        if (command == "run") return parse_run(a);
        if (command == "info") {
            if (argc != 3) throw UsageError("velvane info takes one module path");
            return host::info_command(host::find_module(argv[2]));
        }
        if (command == "compare") return parse_compare(a);
        if (command == "join") return parse_join(a);
        if (command == "dialog") return host::dialog_command(argc - 1, argv + 1);
        if (command == "vectors") return parse_vectors(a);
        if (command == "noise") return parse_noise(a);
        if (command == "demo") return parse_demo(a);
        throw UsageError("unknown command " + command);
    } catch (const host::Interrupted&) {
        std::fprintf(stderr, "velvane: interrupted; no unfinished output is left\n");
        return 130;
    } catch (const UsageError& e) {
        const CommandHelp* c = find_command(command);
        if (c)
            std::fprintf(stderr, "velvane: %s\nusage: %s\n(velvane %s --help lists the options)\n",
                         e.what(), c->usage, c->name);
        else
            std::fprintf(stderr, "velvane: %s\n%s", e.what(), usage_text().c_str());
        return 2;
    } catch (const host::ScriptEscapeError& e) {
        std::fprintf(stderr, "velvane: --config: %s\n", e.what());
        return 2;
    } catch (const host::HostError& e) {
        std::fprintf(stderr, "velvane: %s\n", e.what());
        const std::string log = host::ffmpeg_log_summary();
        if (!log.empty()) std::fprintf(stderr, "velvane: %s\n", log.c_str());
        return 1;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "velvane: out of memory\n");
        return 1;
    }
}
