"""Write a commit's tree from a git directory into a directory, leaving out
the blobs the repository does not hold (a snapshot's largest files) and
submodules. Prints the paths left out.
    extract.py GIT_DIR COMMIT DEST"""
import os
import subprocess
import sys

git, commit, dest = sys.argv[1:4]
listing = subprocess.run(["git", "--git-dir", git, "ls-tree", "-r", "-z", commit],
                         capture_output=True, check=True).stdout
blobs = []
for entry in filter(None, listing.split(b"\0")):
    meta, path = entry.split(b"\t", 1)
    mode, kind, sha = meta.split()
    if kind == b"blob":
        blobs.append((mode, sha, os.fsdecode(path)))

cat = subprocess.Popen(["git", "--git-dir", git, "cat-file", "--batch"],
                       stdin=subprocess.PIPE, stdout=subprocess.PIPE)
for mode, sha, path in blobs:
    cat.stdin.write(sha + b"\n")
    cat.stdin.flush()
    header = cat.stdout.readline().split()
    if header[-1] == b"missing":
        print(path)
        continue
    data = cat.stdout.read(int(header[2]))
    cat.stdout.read(1)
    target = os.path.join(dest, path)
    os.makedirs(os.path.dirname(target), exist_ok=True)
    if mode == b"120000":
        if os.path.lexists(target):
            os.remove(target)
        os.symlink(os.fsdecode(data), target)
        continue
    with open(target, "wb") as f:
        f.write(data)
    os.chmod(target, 0o755 if mode == b"100755" else 0o644)
cat.stdin.close()
cat.wait()
