#!/usr/bin/env python3
"""Turns the benchmarks' JSON output (scripts/bench.sh) into the Markdown
tables of docs/benchmarks.md: every figure beside its floor and their ratio."""
import json
import os
import sys

SCENES = range(1, 9)


def load(folder, name):
    path = os.path.join(folder, name + ".json")
    if not os.path.exists(path):
        return {}
    with open(path) as f:
        data = json.load(f)
    runs = {}
    for b in data.get("benchmarks", []):
        if b.get("run_type", "iteration") != "iteration" or b.get("error_occurred"):
            continue
        runs[b["name"].split("/real_time")[0].split("/iterations:")[0]] = b
    return runs


def load_context(folder, renderer):
    """The machine and its load as scripts/bench.sh noted them around the run."""
    path = os.path.join(folder, "machine.txt")
    if not os.path.exists(path):
        return ""
    facts = {}
    with open(path) as f:
        for line in f:
            key, _, value = line.partition(":")
            facts[key.strip()] = value.strip()
    return (f"Machine: {facts.get('cpu', '?')}, {facts.get('nproc', '?')} cores (`nproc`), "
            f"OpenGL renderer {renderer}. Run {facts.get('date', '?')}; load average before the run "
            f"{facts.get('load_before', '?')}, after it {facts.get('load_after', '?')}.")


def ms(b, key="real_time"):
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b["time_unit"]]
    return b[key] * scale


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else "build-bench/bench-results"
    frames = load(folder, "frame_bench")
    runs = load(folder, "run_bench")
    out = []
    context = load_context(folder, runs.get("DriverFloor", {}).get("label", "?"))
    if context:
        out.append(context + "\n")

    s = runs.get("Startup")
    out.append("### Start-up: process start to the first frame presented\n")
    if s:
        out.append("| figure | ms |")
        out.append("|---|---:|")
        out.append(f"| demo: process start to frame 0 presented and finished | {s['demo_ms']:.0f} |")
        out.append(f"| floor named by the target: `oggdec -o /dev/null` on the music | {s['oggdec_ms']:.0f} |")
        out.append(f"| **ratio demo / oggdec** (median of the pairs; target at most 1.2) | **{s['ratio_oggdec']:.2f}** |")
        out.append(f"| demo: process start to the start mark (everything loaded, music playing) | {s['loaded_ms']:.0f} |")
        out.append(f"| no files: process start to the start mark (process, display, capture textures) | {s['bare_loaded_ms']:.0f} |")
        out.append(f"| frame 0's own work (no files: start mark to frame 0 finished) | {s['frame0_ms']:.0f} |")
        out.append(f"| real floor: max(oggdec, no-files start) + frame 0 | {s['floor_ms']:.0f} |")
        out.append(f"| **ratio demo / real floor** | **{s['ratio_floor']:.2f}** |")
    else:
        out.append("(no start-up run)")

    out.append("\n### One frame of each scene at 1440 × 900, beside its OpenGL work alone\n")
    out.append("| scene | frame | demo frame ms | GL floor ms | ratio | demo CPU ms (frame − floor, main thread) | CPU with drawing suspended ms | primitives | vertices |")
    out.append("|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    floor_ms = {}
    heaviest = None
    for n in SCENES:
        f = frames.get(f"Frame/{n}")
        g = frames.get(f"GlFloor/{n}")
        u = frames.get(f"Suspended/{n}")
        if not (f and g and u):
            out.append(f"| {n} | – | – | – | – | – | – | – | – |")
            continue
        floor_ms[n] = ms(g)
        cpu = ms(f, "cpu_time") - ms(g, "cpu_time")
        if heaviest is None or cpu > heaviest[1]:
            heaviest = (n, cpu)
        out.append(
            f"| {n} | {f.get('frame', 0):.0f} | {ms(f):.1f} | {ms(g):.1f} | {ms(f) / ms(g):.3f} | {cpu:.3f} | "
            f"{ms(u, 'cpu_time'):.3f} | {g.get('primitives', 0):.0f} | {g.get('vertices', 0):.0f} |")
    if heaviest:
        out.append(f"\nHeaviest demo CPU: scene {heaviest[0]}, {heaviest[1]:.3f} ms a frame (target under 1 ms).")

    w = runs.get("WholeDemo")
    out.append("\n### The whole demo in the render mode's setting\n")
    if w:
        seconds = ms(w) / 1e3
        counts = {n: w.get(f"scene{n}_frames", 0) for n in SCENES}
        out.append("| figure | value |")
        out.append("|---|---:|")
        out.append(f"| frames drawn | {w['frames']:.0f} |")
        out.append(f"| seconds, frame 0 to the last present | {seconds:.1f} |")
        out.append(f"| **frames per second** | **{w['fps']:.2f}** |")
        if len(floor_ms) == 8:
            floor_s = sum(counts[n] * floor_ms[n] for n in SCENES) / 1e3
            out.append(f"| floor: every scene's frames × its GL floor | {floor_s:.1f} s, {w['frames'] / floor_s:.2f} fps |")
            out.append(f"| **ratio demo / floor** (time) | **{seconds / floor_s:.3f}** |")
        out.append("| frames per scene | " + ", ".join(f"{counts[n]:.0f}" for n in SCENES) + " |")

        out.append("\n### Peak memory of the whole run\n")
        music, pictures, textures = w["music_MiB"], w["pictures_MiB"], w["textures_MiB"]
        d = runs.get("DriverFloor")
        out.append("| figure | MiB |")
        out.append("|---|---:|")
        out.append(f"| peak resident memory of the whole run | {w['peak_MiB']:.1f} |")
        out.append(f"| decoded music | {music:.1f} |")
        out.append(f"| decoded pictures (all ten, RGBA) | {pictures:.1f} |")
        out.append(f"| **ratio peak / (music + pictures)** (target at most 1.5) | **{w['peak_ratio']:.2f}** |")
        if d:
            driver = d["peak_MiB"]
            floor = driver + music + pictures + textures
            out.append(f"| driver floor: a process with the display, capture textures and every effect drawn once | {driver:.1f} |")
            out.append(f"| the drawn pictures' textures in the driver (power-of-two sides, RGBA) | {textures:.1f} |")
            out.append(f"| real floor: driver + music + pictures + textures | {floor:.1f} |")
            out.append(f"| **ratio peak / real floor** | **{w['peak_MiB'] / floor:.2f}** |")
    else:
        out.append("(no whole run)")

    e = runs.get("Export")
    out.append("\n### Video export: the same frame range rendered only and exported\n")
    if e:
        first, frames = e["first_frame"], e["frames"]
        out.append(f"Frames {first:.0f} to {first + frames - 1:.0f} ({frames:.0f} frames), each a whole process "
                   f"from start to exit (start-up included in every line alike).\n")
        out.append("| figure | wall s | CPU s |")
        out.append("|---|---:|---:|")
        out.append(f"| render only (frames drawn and finished, nothing read back) | {e['render_s']:.1f} | {e['render_cpu_s']:.1f} |")
        out.append(f"| render and read back (glReadPixels, dropped) | {e['readback_s']:.1f} | – |")
        out.append(f"| PNG files: `korvessa --render DIR --frames A:B` | {e['png_s']:.1f} | {e['png_cpu_s']:.1f} |")
        out.append(f"| ratio PNG files / render only | {e['ratio_png_render']:.2f} | |")
        out.append("")
        out.append(f"Each export mode beside ffmpeg alone encoding the same raw frames from a file with that mode's "
                   f"video settings (no sound), and the floor on {e['cores']:.0f} cores: max(render wall, "
                   f"(render CPU + ffmpeg alone CPU) / cores).\n")
        out.append("| mode | export wall s | export CPU s | ffmpeg alone wall s | ffmpeg alone CPU s | floor s | export / render only | export / floor |")
        out.append("|---|---:|---:|---:|---:|---:|---:|---:|")
        labels = {"mp4": "`FILE.mp4` (1440×900, H.264 CRF 18 + AAC)",
                  "mp4_2160p": "`FILE.mp4 --size 3840x2160`",
                  "mkv_lossless": "`FILE.mkv --lossless` (FFV1 + FLAC)",
                  "webm": "`FILE.webm` (VP9 + Opus)"}
        for mode, label in labels.items():
            if mode + "_export_s" not in e:
                continue
            out.append(f"| {label} | **{e[mode + '_export_s']:.1f}** | {e[mode + '_export_cpu_s']:.1f} | "
                       f"{e[mode + '_ffmpeg_alone_s']:.1f} | {e[mode + '_ffmpeg_alone_cpu_s']:.1f} | "
                       f"{e[mode + '_floor_s']:.1f} | {e[mode + '_ratio_render']:.2f} | **{e[mode + '_ratio_floor']:.2f}** |")
    else:
        out.append("(no export run)")

    glow = load(folder, "glow_bench")
    fields = load(folder, "particle_field_bench")
    if glow or fields:
        out.append("\n### Parts\n")
        out.append("| benchmark | ms |")
        out.append("|---|---:|")
        for name, b in list(glow.items()) + list(fields.items()):
            out.append(f"| {name} | {ms(b):.3f} |")
    print("\n".join(out))


if __name__ == "__main__":
    main()
