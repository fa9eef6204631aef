#!/usr/bin/env python3
"""The speed rows of two builds side by side, measured in one run.

    tools/bench_rows.py [--rounds N] [--cores 0,1] BUILD_A BUILD_B
    tools/bench_rows.py --check-pan-filters BUILD   (each pan row selects one case)

BUILD_A and BUILD_B are build folders configured with benchmarks and
examples (Release, e.g. one of an older checkout). Each round runs every row
once for each build, in turns that swap from round to round, so that a change
in the machine's load falls on both alike; each benchmark case runs in a
process of its own, pinned to the given cores. The table gives each row's
median over the rounds and the rounds' values. A row whose benchmark a build
lacks is left empty for it.

Rows: the San Francisco pan frame headless and in a window, each the one
case of exactly PAN_FRAMES frames run alone (median frame, and the peak
resident memory of the benchmark process, the largest single process's as
/usr/bin/time reports it), their ratio, the SF block's first frame and
redraw against Mapnik with the set-up times, tile decode against zlib at 1x,
4x and 16x, label placement at 2,000, 8,000 and 32,000 candidates, and the
map example's peak memory.
"""

import argparse
import json
import os
import re
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def run_pinned(cmd, cores, env=None, cwd=None):
    """Runs `cmd` on `cores` under /usr/bin/time: the process, and its peak RSS in MiB (None unknown).

    The figure is /usr/bin/time's maximum resident set size: that of the
    largest single process the command ran (here the program itself, as
    taskset execs it), not a sum over a tree of processes."""
    e = dict(os.environ)
    e.update(env or {})
    p = subprocess.run(['/usr/bin/time', '-v', 'taskset', '-c', cores, *cmd], env=e, cwd=cwd,
                       capture_output=True, text=True)
    rss = re.search(r'Maximum resident set size \(kbytes\): (\d+)', p.stderr)
    return p, (int(rss[1]) / 1024 if rss else None)


def run_bench(build, exe, filt, cores, env=None):
    """The cases of one benchmark run by name, and the benchmark process's peak RSS in MiB."""
    path = os.path.join(build, 'bench', exe)
    if not os.path.exists(path):
        return {}, None
    fd, out = tempfile.mkstemp(suffix='.json')
    os.close(fd)
    p, rss = run_pinned([path, '--benchmark_filter=' + filt, '--benchmark_out=' + out,
                         '--benchmark_out_format=json'], cores, env)
    try:
        with open(out) as f:
            cases = {b['name']: b for b in json.load(f)['benchmarks']}
    except (OSError, ValueError, KeyError):
        sys.stderr.write('%s %s failed:\n%s\n' % (path, filt, p.stderr[-2000:]))
        cases = {}
    finally:
        os.unlink(out)
    return cases, rss


# The pan rows run the fixed-frame case alone: the filter matches its full
# name only, not the time-based case of the same prefix.
PAN_FRAMES = 150


def pan_case_filter(case, frames=PAN_FRAMES):
    """The benchmark filter that matches the one fixed-frame pan case `case` and nothing else."""
    return '^BM_PanFrame_%s/frames:%d/' % (case, frames)


def first(cases, prefix):
    return next((b for name, b in cases.items() if name.startswith(prefix)), None)


def measure(build, cores, fixtures, add):
    pan = {}
    for case in ('Headless', 'Window'):
        cases, rss = run_bench(build, 'map_window_bench', pan_case_filter(case), cores,
                               {'VEXA_PAN_FRAMES': str(PAN_FRAMES)})
        b = first(cases, 'BM_PanFrame_%s/frames:%d/' % (case, PAN_FRAMES))
        if len(cases) != 1:
            sys.stderr.write('map_window_bench ran %d cases for the %s row, not one\n' % (len(cases), case))
        if b and 'median_frame_ms' in b:
            pan[case] = b['median_frame_ms']
            add('pan frame %s, median ms' % case.lower(), pan[case])
            if rss:
                add('pan frame %s, peak RSS of the process MiB' % case.lower(), rss)
    if len(pan) == 2:
        add('pan frame window / headless', pan['Window'] / pan['Headless'])

    cases, _ = run_bench(build, 'map_city_bench', 'SfBlockFirstFrame|SfBlockRender_Mapnik|SfBlockRedraw', cores)
    mapnik = first(cases, 'BM_SfBlockRender_Mapnik')
    for prefix, row in (('BM_SfBlockFirstFrame_Ours/', 'SF block first frame'),
                        ('BM_SfBlockFirstFrame_NewContext_Ours', 'SF block first frame, new context'),
                        ('BM_SfBlockRedraw_Ours', 'SF block redraw')):
        b = first(cases, prefix)
        if b and mapnik:
            add(row + ' / Mapnik', b['real_time'] / mapnik['real_time'])
            if 'setup_ms' in b:
                add(row + ', setup ms', b['setup_ms'])
    if mapnik and 'setup_ms' in mapnik:
        add('Mapnik setup ms', mapnik['setup_ms'])

    cases, _ = run_bench(build, 'tile_decode_bench', 'BM_TileDecode_Zerudar/|BM_TileDecode_ZlibInflate/', cores)
    for size in (1, 4, 16):
        d = cases.get('BM_TileDecode_Zerudar/size:%d' % size)
        z = cases.get('BM_TileDecode_ZlibInflate/size:%d' % size)
        if d and z:
            add('decode / zlib %2dx' % size, d['real_time'] / z['real_time'])

    cases, _ = run_bench(build, 'label_bench', 'Placement_Ours', cores)
    ms = {}
    for n in (2000, 8000, 32000):
        b = first(cases, 'BM_Placement_Ours/%d/' % n)
        if b:
            ms[n] = b['real_time'] / 1000
            add('label placement %5d, ms' % n, ms[n])
    if len(ms) == 3:
        add('label placement 8,000 / 2,000', ms[8000] / ms[2000])
        add('label placement 32,000 / 2,000', ms[32000] / ms[2000])

    example = os.path.join(build, 'examples', 'vexa_map_example')
    if fixtures and os.path.exists(example):
        with tempfile.TemporaryDirectory() as work:
            p, rss = run_pinned([example, fixtures, os.path.join(work, 'out')], cores, cwd=work)
        if p.returncode == 0 and rss:
            add('map example peak RSS of the process MiB', rss)
        else:
            sys.stderr.write('%s failed (%d):\n%s\n' % (example, p.returncode, (p.stdout + p.stderr)[-2000:]))


def check_pan_filters(build):
    """Lists the cases each pan row's filter selects in `build`: exactly one each, or status 1."""
    path = os.path.join(build, 'bench', 'map_window_bench')
    env = dict(os.environ, VEXA_PAN_FRAMES=str(PAN_FRAMES))
    bad = 0
    for case in ('Headless', 'Window'):
        p = subprocess.run([path, '--benchmark_list_tests', '--benchmark_filter=' + pan_case_filter(case)], env=env,
                           capture_output=True, text=True)
        listed = [line for line in p.stdout.splitlines() if line.strip()]
        print('pan frame %s row runs: %s' % (case.lower(), ' '.join(listed) or '(nothing)'))
        if len(listed) != 1 or not listed[0].startswith('BM_PanFrame_%s/frames:%d/' % (case, PAN_FRAMES)):
            bad += 1
    return 1 if bad else 0


def main():
    if len(sys.argv) == 3 and sys.argv[1] == '--check-pan-filters':
        sys.exit(check_pan_filters(sys.argv[2]))
    ap = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    ap.add_argument('--rounds', type=int, default=4)
    ap.add_argument('--cores', default='0,1')
    ap.add_argument('builds', nargs=2)
    args = ap.parse_args()
    # Absolute, as the example runs in a folder of its own.
    args.builds = [os.path.abspath(b) for b in args.builds]
    fixtures = subprocess.run([os.path.join(HERE, 'fetch_mvt_fixtures.sh')], capture_output=True,
                              text=True).stdout.strip()
    rows = {}
    for r in range(args.rounds):
        # Keyed by position, so that a folder compared with itself keeps two columns.
        for i in ((0, 1) if r % 2 == 0 else (1, 0)):
            measure(args.builds[i], args.cores, fixtures,
                    lambda row, v: rows.setdefault(row, {}).setdefault(i, []).append(v))
            print('round %d: %s done' % (r + 1, args.builds[i]), file=sys.stderr, flush=True)
    width = max([len(row) for row in rows] + [3])
    print('%-*s  %-40s  %s' % (width, 'row', args.builds[0], args.builds[1]))
    for row in rows:
        cells = []
        for i in (0, 1):
            xs = rows[row].get(i)
            cells.append('%.3f [%s]' % (statistics.median(xs), ' '.join('%.2f' % x for x in xs)) if xs else '-')
        print('%-*s  %-40s  %s' % (width, row, cells[0], cells[1]))


if __name__ == '__main__':
    main()
