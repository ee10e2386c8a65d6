"""The wheel holds native libraries but no Python extension: it goes into
the platform's site folder and is tagged for the platform (linux_x86_64) and
for any Python 3, since no Python ABI is used."""

from setuptools import setup
from setuptools.dist import Distribution

try:
    from wheel.bdist_wheel import bdist_wheel
except ImportError:  # only an sdist is being built
    bdist_wheel = None


class binary_distribution(Distribution):
    def has_ext_modules(self):
        return True


commands = {}
if bdist_wheel is not None:

    class platform_wheel(bdist_wheel):
        def get_tag(self):
            _, _, platform = super().get_tag()
            return "py3", "none", platform

    commands["bdist_wheel"] = platform_wheel

setup(distclass=binary_distribution, cmdclass=commands)
