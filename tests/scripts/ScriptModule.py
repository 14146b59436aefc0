"""Loads one of scripts/ (files without a .py name) as a module, so tests can call its functions."""
import importlib.machinery
import importlib.util


def load_script(name, path):
    loader = importlib.machinery.SourceFileLoader(name, path)
    spec = importlib.util.spec_from_loader(loader.name, loader)
    module = importlib.util.module_from_spec(spec)
    loader.exec_module(module)
    return module
