"""Shared by the groups' generate.py scripts: writes generated files into the build tree."""
import os


def write_files(folder, files):
    """Writes each {name: text} into folder, leaving a file that already holds its text untouched
    (so that nothing depending on it is rebuilt)."""
    os.makedirs(folder, exist_ok=True)
    for name, text in files.items():
        path = os.path.join(folder, name)
        try:
            with open(path) as f:
                if f.read() == text:
                    continue
        except OSError:
            pass
        with open(path, "w") as f:
            f.write(text)
