"""Puts the host core built by the project's CMake build into the package.

The library is $SPLINE_BUILD_LIB if set, else build/linux/bin/libspline.so of the source
tree above this folder, which is built (target spline only) when it is not there yet.
"""
import os
import shutil
import subprocess

from setuptools import Distribution, setup
from setuptools.command.build_py import build_py

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
NAME = "libspline.so"


def built_library():
    path = os.environ.get("SPLINE_BUILD_LIB")
    if path:
        if not os.path.isfile(path):
            raise SystemExit("SPLINE_BUILD_LIB=%s: no such file" % path)
        return path
    build = os.path.join(ROOT, "build", "linux")
    path = os.path.join(build, "bin", NAME)
    if not os.path.isfile(path):
        subprocess.check_call(["cmake", "-S", ROOT, "-B", build, "-DCMAKE_BUILD_TYPE=Release"])
        subprocess.check_call(["cmake", "--build", build, "--target", "spline", "-j4"])
    return path


class BuildWithLibrary(build_py):
    def run(self):
        super().run()
        target = os.path.join(self.build_lib, "zarn36")
        os.makedirs(target, exist_ok=True)
        shutil.copy2(built_library(), os.path.join(target, NAME))


class BinaryDistribution(Distribution):
    # The wheel holds a native library: tag it for this platform.
    def has_ext_modules(self):
        return True


setup(cmdclass={"build_py": BuildWithLibrary}, distclass=BinaryDistribution)
