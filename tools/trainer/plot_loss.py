#!/usr/bin/python3
"""Draws the training and validation loss of a training folder's loss.csv as a PNG.

usage: tools/trainer/plot_loss.py <folder> [<out.png>]
"""
import sys

try:
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    import numpy as np
except ImportError:
    sys.exit("plot_loss.py needs Debian's python3-matplotlib and python3-numpy:\n"
             "    sudo apt-get install -y python3-matplotlib python3-numpy")


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    folder = sys.argv[1]
    out = sys.argv[2] if len(sys.argv) == 3 else folder + "/loss.png"
    data = np.genfromtxt(folder + "/loss.csv", delimiter=",", names=True)
    data = np.atleast_1d(data)
    plt.figure(figsize=(7, 4))
    plt.plot(data["positions"] / 1e6, data["train_loss"], marker="o", label="training")
    plt.plot(data["positions"] / 1e6, data["validation_loss"], marker="o", label="validation")
    plt.xlabel("positions trained (millions)")
    plt.ylabel("loss")
    plt.grid(True, alpha=0.3)
    plt.legend()
    plt.tight_layout()
    plt.savefig(out, dpi=100)
    print(out)


if __name__ == "__main__":
    main()
