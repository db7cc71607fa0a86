// SPDX-License-Identifier: GPL-2.0-or-later
// The commands of velvane: one table of options each, and the parse of the
// command line into the command's settings by that table.
#include "host/cli/commands.h"

#include <cstdio>
#include <cstdlib>

#include "common/workers.h"
#include "host/base/messages.h"
#include "host/module/module_search.h"
#include "host/run/job.h"
#include "host/tools/compare.h"
#include "host/tools/demo.h"
#include "host/tools/dialog.h"
#include "host/tools/info.h"
#include "host/tools/join.h"
#include "host/tools/noise.h"
#include "host/tools/vectors.h"

namespace host {
namespace {

const Option<RunCommand> run_options[] = {
    {"--module", "NAME|PATH",
     "the filter module: Denoising or Tessfold, looked for in "
     "VELVANE_MODULE_PATH, beside velvane and in its lib/velvane, "
     "or the path of a .vdf",
     [](RunCommand& c, Args& a, const std::string& o) { c.module = a.value(o); }},
    {"-i", "IN", "the input video",
     [](RunCommand& c, Args& a, const std::string& o) { c.input = a.value(o); }},
    {"-o", "OUT", "the output video (never the same file as the input)",
     [](RunCommand& c, Args& a, const std::string& o) { c.output = a.value(o); }},
    {"--config", "'Config(...)'",
     "a settings line, or the whole line as the editor saves it "
     "(VirtualDub.video.filters.instance[0].Config(...);), checked against the command's "
     "registered signature before it is run; may be given more than once. Values the "
     "dialog would not give, and file names over 49 characters, are warned about field by "
     "field. Its strings take the script language's escapes "
     "\\\\, \\\", \\xHH, \\n, \\t and \\r; any other escape, or \\x without two hex digits, "
     "is refused (exit 2)",
     [](RunCommand& c, Args& a, const std::string& o) { c.config_lines.push_back(a.value(o)); }},
    {"--view", "VIEW",
     "source, compensated, compensated-next or denoised: the output view, set in the "
     "module's settings dialog as a user would (its radio button, then OK: exactly one "
     "view, given twice refused; every other setting stays as the settings lines left "
     "it); without it the settings decide (a new instance shows the denoised frame)",
     [](RunCommand& c, Args& a, const std::string& o) {
         if (c.view != View::settings)
             throw UsageError("--view given twice; give exactly one view");
         const std::string v = a.value(o);
         if (v == "source")
             c.view = View::source;
         else if (v == "compensated")
             c.view = View::compensated;
         else if (v == "compensated-next")
             c.view = View::compensated_next;
         else if (v == "denoised")
             c.view = View::denoised;
         else
             throw UsageError("--view takes source, compensated, compensated-next or denoised");
     }},
    {"--frames", "N", "at most N input frames (1 or more)",
     [](RunCommand& c, Args& a, const std::string& o) {
         c.pass.max_frames = a.integer(o, 1, 1LL << 40);
     }},
    {"--per-call", "",
     "one run call per input frame, each call's destination written as it is (zero-filled "
     "before the call); for tests",
     [](RunCommand& c, Args&, const std::string&) { c.pass.per_call = true; }},
    {"--pitch", "BYTES",
     "row pitch of the frame bitmaps (default 4 x width); the source and destination "
     "bitmaps are separate buffers of the same size and pitch",
     [](RunCommand& c, Args& a, const std::string& o) { c.pass.pitch = a.integer(o, 0, 1 << 30); }},
    {"--cpu", "LEVEL",
     "scalar, sse2, avx2 or auto: caps the SIMD kernels the module "
     "dispatches to: sets VELVANE_CPU (auto: clears it) before the module "
     "is loaded, which any host can set for the modules",
     [](RunCommand& c, Args& a, const std::string& o) {
         c.cpu = a.value(o);
         if (c.cpu != "auto" && c.cpu != "scalar" && c.cpu != "sse2" && c.cpu != "avx2")
             throw UsageError("--cpu takes scalar, sse2, avx2 or auto, not '" + c.cpu + "'");
     }},
    {"--size", "WxH", "frame size of a .rgb input (a warning says when it does nothing)",
     [](RunCommand& c, Args& a, const std::string& o) { a.size(o, c.width, c.height); }},
    {"--fps", "N[/D]", "frame rate of a .rgb input or a picture sequence (default 25)",
     [](RunCommand& c, Args& a, const std::string& o) { a.rate(o, c.fps_num, c.fps_den); }},
    {"--video-stream", "N",
     "the input's video stream N (from 0, as ffmpeg -map 0:v:N); default: the one FFmpeg "
     "takes, the largest picture",
     [](RunCommand& c, Args& a, const std::string& o) {
         c.video_stream = int(a.integer(o, 0, 1 << 20));
     }},
    {"-c:v, --codec", "NAME",
     "the encoder, as ffmpeg -encoders names it (libx264rgb, utvideo, prores_ks, ...), "
     "where the container holds it; default: FFV1 for .mkv, H.264 for .mp4, UT Video "
     "for .avi, ProRes for .mov, VP9 for .webm",
     [](RunCommand& c, Args& a, const std::string& o) { c.codec = a.value(o); }},
    {"--codec-opt", "KEY=VALUE",
     "an option of the encoder itself (preset=fast, qp=0, g=1, ...); repeatable",
     [](RunCommand& c, Args& a, const std::string& o) {
         const std::string kv = a.value(o);
         const std::size_t eq = kv.find('=');
         if (eq == 0 || eq == std::string::npos)
             throw UsageError("--codec-opt takes KEY=VALUE, not '" + kv + "'");
         c.codec_options.emplace_back(kv.substr(0, eq), kv.substr(eq + 1));
     }},
    {"--crf", "N",
     "quality of encoders that have a crf (H.264 default 18, VP9 default 31; 0..63; a "
     "warning says when it does nothing)",
     [](RunCommand& c, Args& a, const std::string& o) { c.crf = int(a.integer(o, 0, 63)); }},
    {"--pix-fmt", "FORMAT",
     "the encoder's pixel format (default: the frames' RGB for lossless encoders, "
     "yuv420p where the encoder takes it, an odd size padded to even; yuv444p keeps "
     "any size)",
     [](RunCommand& c, Args& a, const std::string& o) { c.pix_fmt = a.value(o); }},
    {"--snapshot", "N", "input frame N and its output side by side, into --snapshot-out",
     [](RunCommand& c, Args& a, const std::string& o) { c.snapshot = a.integer(o, 0, 1LL << 40); }},
    {"--snapshot-out", "FILE.png", "where --snapshot writes its picture (a .png name)",
     [](RunCommand& c, Args& a, const std::string& o) { c.snapshot_out = a.value(o); }},
    {"-y, --overwrite", "", "write over an existing output",
     [](RunCommand& c, Args&, const std::string&) { c.overwrite = true; }},
    {"--strict", "",
     "any decoding error or early end of the input fails the run, with no "
     "output",
     [](RunCommand& c, Args&, const std::string&) { c.strict = true; }},
    {"--quiet", "", "no progress line, no summary line, no notes or warnings (errors stay)",
     [](RunCommand&, Args&, const std::string&) { set_verbosity(Verbosity::quiet); }},
    {"-v, --verbose", "", "notes, warnings and details such as each segment's fingerprint",
     [](RunCommand&, Args&, const std::string&) { set_verbosity(Verbosity::verbose); }},
    {"-loglevel", "NAME",
     "FFmpeg's names: quiet, panic, fatal or error is --quiet; warning "
     "keeps notes and warnings but no progress or summary line; info "
     "is the default; verbose, debug or trace is --verbose",
     [](RunCommand&, Args& a, const std::string& o) { set_log_level(a.value(o)); }, "--loglevel"},
    {"--timing", "",
     "time spent decoding, filtering and encoding, and the filter's "
     "thread count",
     [](RunCommand& c, Args&, const std::string&) { c.timing = true; }},
    {"--threads", "N",
     "the filter's thread count (1..64), by setting VELVANE_THREADS "
     "before the module starts (default: the module's own choice for "
     "the frame size, within the CPUs the process may use by its "
     "affinity mask and cgroup quota)",
     [](RunCommand& c, Args& a, const std::string& o) {
         c.threads = int(a.integer(o, 1, max_threads));
     }},
    {"--jobs", "N|auto",
     "N contiguous segments at once, each with its own filter "
     "instance, decoder and encoder, joined into OUT; auto: the "
     "CPUs the process may use, as many as fit in memory (default 1)",
     [](RunCommand& c, Args& a, const std::string& o) {
         const std::string v = a.value(o);
         char* end = nullptr;
         const long n = std::strtol(v.c_str(), &end, 10);
         if (v == "auto")
             c.jobs = 0;
         else if (!v.empty() && !*end && n >= 1 && n <= 1024)
             c.jobs = int(n);
         else
             throw UsageError("--jobs takes a number of jobs from 1 to 1024 or auto, not '" + v +
                              "'");
     }},
    {"--segment", "K/N", "only segment K of N (K from 1), for velvane join",
     [](RunCommand& c, Args& a, const std::string& o) {
         const std::string v = a.value(o);
         int k = 0, n = 0;
         char tail = 0;
         if (std::sscanf(v.c_str(), "%d/%d%c", &k, &n, &tail) != 2 || n < 1 || k < 1 || k > n ||
             n > 1000000)
             throw UsageError("--segment takes K/N with 1 <= K <= N, not '" + v + "'");
         c.segment = k;
         c.segments = n;
     }},
    {"--warmup", "W",
     "frames fed before each segment to build the motion history "
     "(default 8)",
     [](RunCommand& c, Args& a, const std::string& o) { c.warmup = int(a.integer(o, 0, 100000)); }},
};

const Option<JoinCommand> join_options[] = {
    {"-o", "OUT", "the joined video (.mkv or .mp4)",
     [](JoinCommand& c, Args& a, const std::string& o) { c.output = a.value(o); }},
    {"--audio-from", "IN", "copy the audio, subtitles and tags of the original input",
     [](JoinCommand& c, Args& a, const std::string& o) { c.audio_from = a.value(o); }},
    {"-y, --overwrite", "", "write over an existing output",
     [](JoinCommand& c, Args&, const std::string&) { c.overwrite = true; }},
    {"--quiet", "", "no summary line and no notes",
     [](JoinCommand&, Args&, const std::string&) { set_verbosity(Verbosity::quiet); }},
    {"-v, --verbose", "", "notes and details",
     [](JoinCommand&, Args&, const std::string&) { set_verbosity(Verbosity::verbose); }},
    {"-loglevel", "NAME", "FFmpeg's names, as for velvane run",
     [](JoinCommand&, Args& a, const std::string& o) { set_log_level(a.value(o)); }, "--loglevel"},
};

const Option<DialogCommand> dialog_options[] = {
    {"--module", "PATH", "the filter module (.vdf)",
     [](DialogCommand& c, Args& a, const std::string& o) { c.module = a.value(o); }},
    {"--config", "'Config(...)'", "the settings line the dialog opens with",
     [](DialogCommand& c, Args& a, const std::string& o) { c.config = a.value(o); }},
    {"--actions", "SCRIPT",
     "actions separated by ';': type ID TEXT, clear ID, set ID TEXT, "
     "click ID, move ID POS, up ID, down ID, esc",
     [](DialogCommand& c, Args& a, const std::string& o) {
         c.actions = a.value(o);
         c.have_actions = true;
     }},
    {"--steps", "", "print the edits, trackbars and checked buttons after every step",
     [](DialogCommand& c, Args&, const std::string&) { c.steps = true; }},
};

const Option<CompareCommand> compare_options[] = {
    {"--size", "WxH", "frame size of .rgb inputs",
     [](CompareCommand& c, Args& a, const std::string& o) { a.size(o, c.width, c.height); }},
    {"--json", "", "the figures as JSON",
     [](CompareCommand& c, Args&, const std::string&) { c.json = true; }},
};

const Option<VectorsCommand> vectors_options[] = {
    {"--mvd", "FILE", "the motion-vector file the run wrote",
     [](VectorsCommand& c, Args& a, const std::string& o) { c.mvd = a.value(o); }},
    {"--size", "WxH", "the frame size it was recorded at",
     [](VectorsCommand& c, Args& a, const std::string& o) { a.size(o, c.width, c.height); }},
    {"--frame", "N", "the run call to draw",
     [](VectorsCommand& c, Args& a, const std::string& o) {
         c.frame = a.integer(o, 0, 1LL << 40);
     }},
    {"-i", "VIDEO", "draw over this input's frame (grey without it)",
     [](VectorsCommand& c, Args& a, const std::string& o) { c.input = a.value(o); }},
    {"--field", "prev|next", "which direction's field (default prev)",
     [](VectorsCommand& c, Args& a, const std::string& o) {
         const std::string v = a.value(o);
         if (v == "prev")
             c.next_field = false;
         else if (v == "next")
             c.next_field = true;
         else
             throw UsageError("--field takes prev or next");
     }},
    {"--scale", "K", "enlarge K times (1..8)",
     [](VectorsCommand& c, Args& a, const std::string& o) { c.scale = int(a.integer(o, 1, 8)); }},
    {"-o", "PICTURE.png", "the picture to write",
     [](VectorsCommand& c, Args& a, const std::string& o) { c.output = a.value(o); }},
    {"-y, --overwrite", "", "write over an existing picture",
     [](VectorsCommand& c, Args&, const std::string&) { c.overwrite = true; }},
};

const Option<NoiseCommand> noise_options[] = {
    {"-i", "IN", "the input video",
     [](NoiseCommand& c, Args& a, const std::string& o) { c.input = a.value(o); }},
    {"-o", "OUT", "the output video",
     [](NoiseCommand& c, Args& a, const std::string& o) { c.output = a.value(o); }},
    {"--sigma", "S", "standard deviation in levels (0..255, default 5)",
     [](NoiseCommand& c, Args& a, const std::string& o) { c.sigma = a.real(o, 0, 255); }},
    {"--seed", "N", "the noise seed (default 1)",
     [](NoiseCommand& c, Args& a, const std::string& o) {
         c.seed = std::uint64_t(a.integer(o, 0, (1LL << 62)));
     }},
    {"--frames", "N", "at most N frames",
     [](NoiseCommand& c, Args& a, const std::string& o) {
         c.max_frames = a.integer(o, 1, 1LL << 40);
     }},
    {"--size", "WxH", "frame size of a .rgb input",
     [](NoiseCommand& c, Args& a, const std::string& o) { a.size(o, c.width, c.height); }},
    {"--fps", "N[/D]", "frame rate of a .rgb input or a picture sequence (default 25)",
     [](NoiseCommand& c, Args& a, const std::string& o) { a.rate(o, c.fps_num, c.fps_den); }},
    {"-y, --overwrite", "", "write over an existing output",
     [](NoiseCommand& c, Args&, const std::string&) { c.overwrite = true; }},
};

const Option<DemoCommand> demo_options[] = {
    {"--clip", "CLIP", "the clean clip",
     [](DemoCommand& c, Args& a, const std::string& o) { c.clip = a.value(o); }},
    {"--out", "DIR", "the folder for the results",
     [](DemoCommand& c, Args& a, const std::string& o) { c.out_dir = a.value(o); }},
    {"--denoising", "MODULE", "the Denoising module",
     [](DemoCommand& c, Args& a, const std::string& o) { c.denoising = a.value(o); }},
    {"--tessfold", "MODULE", "the Tessfold module",
     [](DemoCommand& c, Args& a, const std::string& o) { c.tessfold = a.value(o); }},
    {"--sigma", "S", "noise level (default 5)",
     [](DemoCommand& c, Args& a, const std::string& o) { c.sigma = a.real(o, 0, 255); }},
    {"--seed", "N", "noise seed (default 1)",
     [](DemoCommand& c, Args& a, const std::string& o) {
         c.seed = std::uint64_t(a.integer(o, 0, (1LL << 62)));
     }},
    {"--frames", "N", "at most N frames",
     [](DemoCommand& c, Args& a, const std::string& o) {
         c.max_frames = a.integer(o, 1, 1LL << 40);
     }},
    {"--sweep", "", "also try a range of strengths",
     [](DemoCommand& c, Args&, const std::string&) { c.sweep = true; }},
    {"--quiet", "", "no progress lines",
     [](DemoCommand& c, Args&, const std::string&) { c.quiet = true; }},
};

int run_run(Args& a, int, char**) {
    RunCommand c;
    parse_options(a, "run", run_options, c);
    require(c.module, "--module");
    require(c.input, "-i INPUT");
    require(c.output, "-o OUTPUT");
    c.quiet = verbosity() <= Verbosity::warnings;
    c.module = find_module(c.module);
    return run_command(c);
}

int run_join(Args& a, int, char**) {
    JoinCommand c;
    parse_options(a, "join", join_options, c,
                  [&](const std::string& segment) { c.segments.push_back(segment); });
    require(c.output, "-o OUTPUT");
    c.quiet = verbosity() <= Verbosity::warnings;
    return join_command(c);
}

int run_info(Args& a, int, char**) {
    if (a.all().size() != 1) throw UsageError("velvane info takes one module path");
    return info_command(find_module(a.all()[0]));
}

// A test tool with strict arguments of its own: every option spelled out,
// its value the next argument, anything else refused with its own usage.
int run_dialog(Args&, int argc, char** argv) {
    DialogCommand c;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        const Option<DialogCommand>* row = nullptr;
        for (const Option<DialogCommand>& r : dialog_options)
            if (spells(r.names, arg)) row = &r;
        const bool takes_value = row && *row->value;
        if (!row || (takes_value && i + 1 >= argc)) return dialog_refuses(arg);
        Args value(takes_value ? i + 2 : i + 1, argv, i + 1);  // the value alone, as it stands
        row->set(c, value, arg);
        if (takes_value) ++i;
    }
    return dialog_command(c);
}

int run_compare(Args& a, int, char**) {
    CompareCommand c;
    std::vector<std::string> files;
    parse_options(a, "compare", compare_options, c,
                  [&](const std::string& file) { files.push_back(file); });
    if (files.size() != 2) throw UsageError("velvane compare takes two videos");
    c.a = files[0];
    c.b = files[1];
    return compare_command(c);
}

int run_vectors(Args& a, int, char**) {
    VectorsCommand c;
    parse_options(a, "vectors", vectors_options, c);
    require(c.mvd, "--mvd FILE");
    require(c.output, "-o PICTURE.png");
    if (c.width == 0) throw UsageError("missing --size WxH");
    return vectors_command(c);
}

int run_noise(Args& a, int, char**) {
    NoiseCommand c;
    parse_options(a, "noise", noise_options, c);
    require(c.input, "-i INPUT");
    require(c.output, "-o OUTPUT");
    return noise_command(c);
}

int run_demo(Args& a, int, char**) {
    DemoCommand c;
    parse_options(a, "demo", demo_options, c);
    require(c.clip, "--clip CLIP");
    require(c.out_dir, "--out DIR");
    require(c.denoising, "--denoising MODULE");
    require(c.tessfold, "--tessfold MODULE");
    c.denoising = find_module(c.denoising);
    c.tessfold = find_module(c.tessfold);
    return demo_command(c);
}

}  // namespace

const std::vector<CommandDef>& commands() {
    static const std::vector<CommandDef> all = {
        {{"run", "velvane run --module NAME|PATH -i IN -o OUT [options]",
          "Runs a filter module over a video, the way the video editor does.",
          option_texts(run_options),
          "Inputs: .rgb (needs --size), .y4m, a picture sequence frame%04d.png, or anything\n"
          "FFmpeg reads. Outputs: .mkv (FFV1, lossless RGB), .mp4 (H.264), .y4m, .rgb, or a\n"
          "picture sequence frame%04d.png. - is standard input or output: .y4m, or .rgb with\n"
          "--size.\n"},
         run_run},
        {{"join", "velvane join -o OUT SEG1 SEG2 ... [options]",
          "Joins the segments of velvane run --segment without re-encoding.",
          option_texts(join_options),
          "The segments may be given in any order; a missing or doubled segment,\n"
          "segments of another size, codec or frame rate, and segments whose\n"
          "fingerprints name another input, module or settings are refused.\n"},
         run_join},
        {{"info",
          "velvane info MODULE",
          "Prints a module's name, description, maker and default settings text.",
          {},
          ""},
         run_info},
        {{"dialog",
          "velvane dialog --module PATH [--config 'Config(...)'] [--steps] --actions SCRIPT",
          "Opens the settings dialog on a scripted desktop and prints the settings it leaves.",
          option_texts(dialog_options), "When the actions run out, Esc closes the dialog.\n"},
         run_dialog},
        {{"compare", "velvane compare A B [options]",
          "PSNR and SSIM of two videos, frame by frame; exit 1 when sizes or frame counts differ.",
          option_texts(compare_options), ""},
         run_compare},
        {{"vectors", "velvane vectors --mvd FILE --size WxH --frame N -o PICTURE.png [options]",
          "Draws the motion vectors a run recorded for one run call.",
          option_texts(vectors_options), ""},
         run_vectors},
        {{"noise", "velvane noise -i IN -o OUT [options]",
          "Adds seeded Gaussian noise to every frame.", option_texts(noise_options), ""},
         run_noise},
        {{"demo",
          "velvane demo --clip CLIP --out DIR --denoising MODULE --tessfold MODULE [options]",
          "Adds noise to a clip, denoises it with both modules and compares the results.",
          option_texts(demo_options), ""},
         run_demo},
    };
    return all;
}

const CommandDef* find_command(const std::string& name) {
    for (const CommandDef& c : commands())
        if (name == c.help.name) return &c;
    return nullptr;
}

}  // namespace host
