"""Loads one of scripts/ (files without a .py name) as a module, so tests can call its functions."""
import importlib.machinery
import types


def load_script(name, path):
    loader = importlib.machinery.SourceFileLoader(name, path)
    module = types.ModuleType(name)
    module.__file__ = path
    loader.exec_module(module)
    return module
