#!/usr/bin/env python3
"""salvage-compare.py BASE.fdb RELATION OUTDIR: copies of BASE damaged eleven ways (damage in
RELATION where it has a page); for each, the rows the engine's own route (gfix -v -full, gfix -mend,
gbak -b -g -ig, restore) gives back and those morvane-cli salvage gives, each with how many equal the
undamaged file's rows, salvage's flagged rows, and whether morvane-cli check names the damaged page.
Prints a markdown table. Build the CLI first (bench/check-bench.sh does) or set MORVANE_CLI.
SEED=n damages a page chosen by the seed, and bytes at places it chooses (without it: the middle
page, the middle byte of every fourth record); KINDS=text runs only the kinds whose name holds it;
ENGINE=0 leaves the engine's route out."""
import csv, collections, json, os, random, shutil, struct, subprocess, sys

M = os.environ.get('MORVANE_CLI', os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'build', 'release', 'src', 'morvane-cli'))
base, relname, out = sys.argv[1], sys.argv[2], sys.argv[3]
os.makedirs(out, exist_ok=True)


def run(args, timeout=600):
    return subprocess.run(args, capture_output=True, text=True, timeout=timeout)


def pages(db, extra=()):
    r = run([M, 'pages', *extra, db]).stdout.splitlines()[1:]
    return [(int(l.split('\t')[0]), l.split('\t')[1], int(l.split('\t')[2])) for l in r if l]


def relations(db):
    rels = {}
    for l in run([M, 'relations', db]).stdout.splitlines():
        i, n = l.split('\t')
        rels[n] = int(i)
    return rels


def page_fields(db, n):
    f = {}
    for l in run([M, 'page', db, str(n)]).stdout.splitlines():
        if l.startswith('##'):
            break
        if '\t' in l:
            k, v = l.split('\t', 1)
            f[k] = v
    return f


info = run([M, 'info', base]).stdout
psize = int([l for l in info.splitlines() if l.startswith('Page size')][0].split(':')[1])
rels = relations(base)
user = {n: i for n, i in rels.items() if i >= 128}
rid = rels[relname]

# the undamaged file's rows, per relation, as the reference
ref_dir = os.path.join(out, 'ref')
shutil.rmtree(ref_dir, ignore_errors=True)
run([M, 'salvage', base, ref_dir])


def rows_of(d, name):
    p = os.path.join(d, name + '.csv')
    if not os.path.exists(p):
        return collections.Counter()
    with open(p, newline='', errors='surrogateescape') as f:
        r = list(csv.reader(f))
    return collections.Counter(tuple(x) for x in r[1:])


ref = {n: rows_of(ref_dir, n) for n in user}
total = sum(sum(c.values()) for c in ref.values())


def equal_rows(d):
    return sum(sum((rows_of(d, n) & ref[n]).values()) for n in user)


def flagged_rows(d):
    s = 0
    for n in user:
        p = os.path.join(d, n + '.flagged.csv')
        if os.path.exists(p):
            with open(p, errors='surrogateescape') as f:
                s += max(0, len(f.read().splitlines()) - 1)
    return s


def engine_route(db, tag):
    w = os.path.join(out, 'w_' + tag)
    shutil.rmtree(w, ignore_errors=True)
    os.makedirs(w)
    shutil.copy(db, w + '/db.fdb')
    steps = [(['gfix', '-v', '-full', '-user', 'SYSDBA', w + '/db.fdb'], 120),
             (['gfix', '-mend', '-user', 'SYSDBA', w + '/db.fdb'], 120),
             (['gbak', '-b', '-g', '-ig', '-user', 'SYSDBA', w + '/db.fdb', w + '/db.fbk'], 300),
             (['gbak', '-c', '-user', 'SYSDBA', w + '/db.fbk', w + '/r.fdb'], 300)]
    notes = []
    for a, t in steps:
        try:
            r = subprocess.run(['timeout', '-s', 'KILL', str(t)] + a, capture_output=True,
                               text=True, timeout=t + 30)
            if r.returncode:
                notes.append('%s %s: rc %d %s' % (a[0], a[1], r.returncode,
                                                 (r.stdout + r.stderr).strip().replace('\n', ' ')[:160]))
        except subprocess.TimeoutExpired:
            notes.append('%s %s: timeout' % (a[0], a[1]))
    size = os.path.getsize(w + '/db.fdb') if os.path.exists(w + '/db.fdb') else 0
    if os.path.exists(w + '/r.fdb'):
        ed = w + '/x'
        run([M, 'salvage', w + '/r.fdb', ed])
        eq = equal_rows(ed)
        got = sum(sum(rows_of(ed, n).values()) for n in user)
    else:
        eq = got = 0
    shutil.rmtree(w, ignore_errors=True)
    return got, eq, notes, size


def ours(db, tag, extra=()):
    d = os.path.join(out, 's_' + tag)
    shutil.rmtree(d, ignore_errors=True)
    r = run([M, 'salvage', *extra, db, d])
    got = sum(sum(rows_of(d, n).values()) for n in user)
    return got, equal_rows(d), flagged_rows(d), r.returncode


def check(db, damaged):
    r = run([M, 'check', '--json', db])
    try:
        j = json.loads(r.stdout)
    except ValueError:
        return r.returncode, -1, False
    f = j['findings']
    return r.returncode, len(f), all(any(x['page'] == p for x in f) for p in damaged)


def patch(src, dst, edits):
    shutil.copy(src, dst)
    with open(dst, 'r+b') as f:
        for off, data in edits:
            f.seek(off)
            f.write(data)


data_pages = [p for p, t, _ in pages(base, ['--relation', str(rid)])]
fmt_pages = [p for p, t, _ in pages(base, ['--relation', '8'])]
pps = []
for p, t, _ in pages(base, ['--types', '4']):
    if int(page_fields(base, p).get('Relation ID', -1)) == rid:
        pps.append(p)
roots = [p for p, t, _ in pages(base, ['--types', '6'])
         if int(page_fields(base, p).get('Relation ID', -1)) == rid]
btrees = [p for p, t, _ in pages(base, ['--types', '7'])
          if int(page_fields(base, p).get('Relation ID', -1)) == rid]
tips = [p for p, t, _ in pages(base, ['--types', '3'])]
with open(base, 'rb') as f:
    pip = f.read(2 * psize)[psize:]
bits = 28 if ('ODS 12' in info or 'ODS 13' in info) else 20
# blob pages in use: their page inventory bit (1 = free) clear
blobs = [p for p, t, _ in pages(base, ['--types', '8'])
         if bits + p // 8 < psize and not (pip[bits + p // 8] >> (p % 8)) & 1]

with open(base, 'rb') as f:
    img = f.read()


def slots(p):
    b = img[p * psize:(p + 1) * psize]
    count = struct.unpack_from('<H', b, 22)[0]
    return [struct.unpack_from('<HH', b, 24 + 4 * i) for i in range(count)]


zero = bytes(psize)
seeded = 'SEED' in os.environ
rnd = random.Random(int(os.environ.get('SEED', 7)))
mid = rnd.choice(data_pages) if seeded else data_pages[len(data_pages) // 2]
kinds = []
# 1 garbled slot array: the count runs past the page and the first slots are noise
kinds.append(('garbled slot array', [mid], [(mid * psize + 22, struct.pack('<H', 0x7FF0)),
              (mid * psize + 24, bytes(rnd.randrange(256) for _ in range(40)))], ()))
kinds.append(('RDB$FORMATS zeroed (--formats-from a copy)', fmt_pages,
              [(p * psize, zero) for p in fmt_pages], ('--formats-from', base)))
kinds.append(('RDB$FORMATS zeroed (guessed)', fmt_pages, [(p * psize, zero) for p in fmt_pages], ()))
kinds.append(('data page zeroed', [mid], [(mid * psize, zero)], ()))
kinds.append(('page inventory zeroed', [1], [(psize, zero)], ()))
kinds.append(('pointer page zeroed', pps[:1], [(pps[0] * psize, zero)], ()))
# bytes flipped inside the records of one page: the middle byte of every fourth record
flips = []
for i, (o, l) in enumerate(slots(mid)):
    if l > 24 and i % 4 == (rnd.randrange(4) if seeded else 0) and o + l <= psize:
        at = mid * psize + o + (rnd.randrange(16, l) if seeded else l // 2)
        flips.append((at, bytes([img[at] ^ (rnd.randrange(1, 256) if seeded else 0xFF)])))
kinds.append(('bytes flipped in records', [mid], flips, ()))
if roots:
    kinds.append(('index root zeroed', roots[:1], [(roots[0] * psize, zero)], ()))
if btrees:
    kinds.append(('B-tree page zeroed', btrees[:1], [(btrees[0] * psize, zero)], ()))
if tips:
    kinds.append(('transaction inventory zeroed', tips[:1], [(tips[0] * psize, zero)], ()))
if blobs:
    kinds.append(('blob page zeroed', blobs[:1], [(blobs[0] * psize, zero)], ()))

print('%s: %d user relations, %d live rows; damage in relation %s (%d data pages)' %
      (os.path.basename(base), len(user), total, relname, len(data_pages)))
print('| damage | pages | engine route rows (equal) | salvage rows written (equal) / flagged | check: findings, damaged page named |')
print('|---|---|---|---|---|')
for i, (name, dpages, edits, extra) in enumerate(kinds):
    if os.environ.get('KINDS', '') not in name:
        continue
    db = os.path.join(out, 'd%d.fdb' % i)
    patch(base, db, edits)
    c_rc, c_n, c_named = check(db, dpages)
    o_got, o_eq, o_fl, o_rc = ours(db, str(i), extra)
    e_got, e_eq, e_notes, e_size = engine_route(db, str(i)) if os.environ.get('ENGINE') != '0' else (0, 0, [], 0)
    note = '; '.join(e_notes)[:200]
    print('| %s | %s | %d (%d)%s | %d (%d) / %d | %d, %s |' % (
        name, ','.join(map(str, dpages[:3])) + ('...' if len(dpages) > 3 else ''), e_got, e_eq,
        (' — ' + note) if note else '', o_got, o_eq, o_fl, c_n, 'yes' if c_named else 'NO'))
    sys.stdout.flush()
